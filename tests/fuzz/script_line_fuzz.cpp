// Fuzzes the script line cutter, the line parser and the label scan.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/interpreter.h"
#include "core/script.h"
#include "platform/console.h"
#include "platform/ui.h"

using namespace tsumugi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Shown reports append to Information.txt in the current folder: keep it out of the tree.
  static char dir[] = "/tmp/tsumugi-fuzz-script-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
  static ScriptedMessageBoxSink quiet;
  static CapturingConsole console;
  setMessageBoxSink(&quiet);
  setConsole(&console);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  resetInterpreter();
  ScriptContent content;
  parseScriptText(std::string_view(reinterpret_cast<const char*>(data), size), content);
  labelScan(1, content);
  static_cast<ScriptedMessageBoxSink&>(messageBoxes()).clear();
  return 0;
}
