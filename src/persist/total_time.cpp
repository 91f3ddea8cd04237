/*
 * Always returns zero as the play total loaded before this run.
 */
#include "persist/total_time.h"

namespace tsumugi {

uint32_t loadedTotalTime() {
  return 0;
}

}  // namespace tsumugi
