#include "core/commands.h"

#include "core/variable_commands.h"

namespace tsumugi {

void registerAllCommands() {
  registerVariableCommands();
}

}  // namespace tsumugi
