// The total play time the settings file held when it was loaded (key "TotalTime", in seconds).
// Owns: nothing yet. The settings file code owns this file and replaces the definition; until the
// settings exist the loaded total is 0, so `getTotalTime` counts this run's seconds only.
#pragma once

#include <cstdint>

namespace tsumugi {

uint32_t loadedTotalTime();

}  // namespace tsumugi
