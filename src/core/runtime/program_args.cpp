/*
 * Keeps the story's argument list, replaced by setProgramArguments and read by programArguments.
 */
#include "core/runtime/program_args.h"

namespace tsumugi {

namespace {
std::vector<std::string> g_args;
}

void setProgramArguments(std::vector<std::string> args) {
  g_args = std::move(args);
}
const std::vector<std::string>& programArguments() {
  return g_args;
}

}  // namespace tsumugi
