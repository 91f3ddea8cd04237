// Shared set-up of the fuzz targets: a temporary current folder (shown reports append to
// Information.txt there, never in the tree) and quiet message boxes and console.
#pragma once

#include <unistd.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/ui.h"

namespace tsumugi::fuzz {

inline void setUpQuietEngine() {
  static char dir[] = "/tmp/tsumugi-fuzz-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
  static ScriptedMessageBoxSink quiet;
  static CapturingConsole console;
  setMessageBoxSink(&quiet);
  setConsole(&console);
}

// Drops what the last input recorded, so memory does not grow over a long run.
inline void forgetReports() {
  static_cast<ScriptedMessageBoxSink&>(messageBoxes()).clear();
  static_cast<CapturingConsole&>(tsumugi::console()).clear();
}

}  // namespace tsumugi::fuzz
