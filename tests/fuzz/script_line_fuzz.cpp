// Fuzzes the script line cutter, the line parser and the label scan.
#include <cstdint>
#include <string_view>

#include "core/interpreter.h"
#include "core/script.h"
#include "platform/console.h"
#include "platform/ui.h"

using namespace tsumugi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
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
