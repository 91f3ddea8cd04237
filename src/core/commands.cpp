#include "core/commands.h"

#include "core/control_commands.h"
#include "core/variable_commands.h"
#include "persist/already_read.h"

namespace tsumugi {

void registerAllCommands() {
  registerVariableCommands();
  registerControlCommands();
  // Engine commands.
  registerJumpModeCommands();
  registerAlreadyReadCommands();
}

}  // namespace tsumugi
