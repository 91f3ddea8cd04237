#include "core/commands.h"

namespace tsumugi {

void registerAllCommands() {
}

}  // namespace tsumugi
