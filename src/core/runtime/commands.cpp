#include "core/runtime/commands.h"

#include "core/builtins/control_commands.h"
#include "core/builtins/file_commands.h"
#include "core/builtins/regexp_commands.h"
#include "core/builtins/string_commands.h"
#include "core/builtins/system_commands.h"
#include "core/builtins/text_list.h"
#include "core/builtins/variable_commands.h"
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
