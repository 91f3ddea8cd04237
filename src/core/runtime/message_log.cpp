/*
 * Provides the single shared message log, created on first call.
 */
#include "core/runtime/message_log.h"

namespace tsumugi {

MessageLog& messageLog() {
  static MessageLog log;
  return log;
}

}  // namespace tsumugi
