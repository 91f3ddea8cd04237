/*
 * Reports that no quit was requested; no message is handled here.
 */
#include "shell/message_pump.h"

namespace tsumugi {

bool pumpMessages() {
  return false;
}

}  // namespace tsumugi
