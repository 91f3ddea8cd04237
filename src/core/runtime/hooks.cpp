/*
 * The function-local static gives one process-wide hook record, built on first use.
 */
#include "core/runtime/hooks.h"

namespace tsumugi {

EngineHooks& hooks() {
  static EngineHooks instance;
  return instance;
}

}  // namespace tsumugi
