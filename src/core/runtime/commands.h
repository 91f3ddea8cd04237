// The command table's contents: every module's registration, called once at start-up in the
// order the engine registers its commands (core language commands first, then engine commands).
#pragma once

namespace tsumugi {

void registerAllCommands();

}  // namespace tsumugi
