/*
 * Calls each command group's registration in a fixed order: the core groups from system commands
 * through control commands, then the engine's jump-mode and already-read commands.
 */
#include "core/commands.h"

#include "core/control_commands.h"
#include "core/file_commands.h"
#include "core/regexp_commands.h"
#include "core/string_commands.h"
#include "core/system_commands.h"
#include "core/text_list.h"
#include "core/variable_commands.h"
#include "persist/already_read.h"

namespace tsumugi {

void registerAllCommands() {
  registerSystemCommands();
  registerFileCommands();
  registerVariableCommands();
  registerStringCommands();
  registerRegexpCommands();
  registerTextListCommands();
  registerControlCommands();
  // Engine commands.
  registerJumpModeCommands();
  registerAlreadyReadCommands();
}

}  // namespace tsumugi
