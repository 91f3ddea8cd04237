/*
 * Sends error reports to standard output, or appends them to the data folder's Information.txt and
 * shows a topmost error box, with errorc letting the errorContext hook wrap the message first. It
 * also keeps the running command's name in a fixed 128-byte buffer that always ends in a NUL.
 */
#include "core/runtime/error.h"

#include "core/convert/convert.h"
#include "core/runtime/data_folder.h"
#include "core/runtime/hooks.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/ui.h"

namespace tsumugi {

namespace {

constexpr size_t kErrorCommandNameSize = 128;
char g_errorCommandName[kErrorCommandNameSize];

void showReport(const std::string& text) {
  std::string path = dataFolder() + "Information.txt";
  // The report is appended with a trailing newline, and the box is still shown when the file
  // cannot be opened.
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
  report(hooks().errorContext ? hooks().errorContext(message) : std::string(message), show);
}

void errord(std::string_view message, int show) {
  report(std::string(message), show);
}

void setErrorCommandName(std::string_view name) {
  sjis::copyToBuffer(name, g_errorCommandName, kErrorCommandNameSize);
}

void setErrorCommandName(const char* name) {
  size_t n = 0;
  // Copies at most 127 bytes while measuring; a longer name is copied again with the Shift-JIS
  // copy so it is cut at a character boundary.
  while (n < kErrorCommandNameSize - 1 && name[n] != '\0') {
    g_errorCommandName[n] = name[n];
    ++n;
  }
  if (name[n] != '\0') {
    setErrorCommandName(std::string_view(name));  // longer than the buffer: cut at a character
    return;
  }
  g_errorCommandName[n] = '\0';
}

const char* errorCommandName() {
  return g_errorCommandName;
}
char* errorCommandNameBuffer() {
  return g_errorCommandName;
}

}  // namespace tsumugi
