#include "core/runtime/error.h"

#include <cstring>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/data_folder.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/ui.h"

namespace tsumugi {

namespace {

constexpr size_t kErrorCommandNameSize = 128;
char g_errorCommandName[kErrorCommandNameSize];
ErrorContextBuilder g_contextBuilder = nullptr;

// Native script context: the subroutine name, the message, then one line per active call from the
// outermost, then the current position and the command name.
std::string nativeReport(std::string_view message) {
  Interpreter& in = interp();
  std::string text;
  if (in.subroutineName) text += *in.subroutineName + " ";
  text.append(message);
  text += "\r\n";
  for (const CallFrame& frame : in.callStack) {
    text += scriptDisplayName(frame.callerHash) + "[" + std::to_string(frame.callerLine + 1) + "]\r\n";
  }
  text += in.slots[in.slot].displayName + "[" + std::to_string(in.line + 1) + "] " + g_errorCommandName;
  return text;
}

void showReport(const std::string& text) {
  std::string path = dataFolder() + "Information.txt";
  if (auto file = fs::File::open(path, "ab")) {
    file->write(text.data(), text.size());
    file->write("\n", 1);
    file->close();
  }
  prepareMessageBox();
  MessageBoxRequest box;
  box.caption = "Error";
  box.text = text;
  box.icon = MessageBoxIcon::Error;
  box.topmost = true;
  messageBoxes().show(box);
}

void report(const std::string& text, int show) {
  if (show) {
    showReport(text);
  } else {
    console().write(text + "\n");
  }
}

}  // namespace

void errorc(std::string_view message, int show) {
  report(g_contextBuilder ? g_contextBuilder(message) : nativeReport(message), show);
}

void errord(std::string_view message, int show) { report(std::string(message), show); }

void setErrorCommandName(std::string_view name) {
  size_t n = 0;
  while (n < name.size()) {
    size_t step = isSjisLead(name[n]) && n + 1 < name.size() ? 2 : 1;
    if (n + step > kErrorCommandNameSize - 1) break;
    n += step;
  }
  std::memcpy(g_errorCommandName, name.data(), n);
  g_errorCommandName[n] = '\0';
}

const char* errorCommandName() { return g_errorCommandName; }
char* errorCommandNameBuffer() { return g_errorCommandName; }

void prepareMessageBox() {
  // The main window code adds its part here once it exists: clear the custom button captions of
  // its three-button confirmation box, raise the mouse cursor's show count until the cursor is
  // visible, and (when the main window exists) install the one-shot hook that centres the box on
  // it. Without a window there is nothing to prepare.
}

void setErrorContextBuilder(ErrorContextBuilder builder) { g_contextBuilder = builder; }

}  // namespace tsumugi
