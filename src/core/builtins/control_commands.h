// The control-flow commands: if/elseif/else, for/next/break/continue, goto, gosub, return,
// defsub/undefsub, getParam, labelExist, end, and the jump-mode commands fileJump, setJump and
// stopMode. Built on core/control's primitives.
#pragma once

namespace tsumugi {

void registerControlCommands();      // the core language commands, in the engine's order
void registerJumpModeCommands();     // fileJump, setJump, stopMode (engine commands)

}  // namespace tsumugi
