// The engine's module list: which modules make up the engine and the order in which their
// commands register (a later table's entry replaces an earlier one of the same name) and their
// states reset. The top of the engine (main, test fixtures, benchmarks) installs it once before
// start-up. May include every layer below the shell.
#pragma once

namespace tsumugi {

void installEngineModules();

}  // namespace tsumugi
