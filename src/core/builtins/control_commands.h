// The control-flow commands: if/elseif/else, for/next/break/continue, goto, gosub, return,
// defsub/undefsub, getParam, labelExist, end, and the jump-mode commands fileJump, setJump and
// stopMode. Built on core/lang/control's primitives.
#pragma once

#include "core/runtime/commands.h"

namespace tsumugi {

extern const EngineModule kControlModule;   // the core language commands, in the engine's order
extern const EngineModule kJumpModeModule;  // fileJump, setJump, stopMode (engine commands)

}  // namespace tsumugi
