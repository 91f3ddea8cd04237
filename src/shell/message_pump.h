// The main window's message pump as the waiting commands use it (`sleep`, and later the event
// waits and the effect loop).
// Owns: nothing yet. The main window code owns this file and fills pumpMessages in; until a window
// exists there are no messages, and the pump reports that no quit was requested.
#pragma once

namespace tsumugi {

// Handles every pending window message and returns true when a quit request was among them (the
// caller then sets the exit flag and stops waiting). Main thread.
bool pumpMessages();

}  // namespace tsumugi
