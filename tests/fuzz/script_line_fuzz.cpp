// Fuzzes the script line cutter, the line parser and the label scan.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "fuzz_support.h"

using namespace tsumugi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpQuietEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  resetInterpreter();
  ScriptContent content;
  parseScriptText(std::string_view(reinterpret_cast<const char*>(data), size), content);
  labelScan(1, content);
  fuzz::forgetReports();
  return 0;
}
