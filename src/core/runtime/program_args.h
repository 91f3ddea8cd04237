// The command-line arguments the story sees (`getArg`): index 0 is the program path, the rest are
// the arguments after the engine's own options. Shift-JIS.
#pragma once

#include <string>
#include <vector>

namespace tsumugi {

void setProgramArguments(std::vector<std::string> args);
const std::vector<std::string>& programArguments();

}  // namespace tsumugi
