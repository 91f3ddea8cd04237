// The graphics device joined to the window shell: the members of ShellLinks the renderer serves
// (creating the device on the main window, present size and rectangles, screen changes, pacing by
// the monitor's refresh rate, what the menu asks of the device), and the renderer's copy of the
// display geometry kept current. May include everything below the shell and the shell.
#pragma once

namespace tsumugi {

// Fills the device's members of ShellLinks. `screen` runs it before it uses them (the shell's
// reset empties them).
void linkDevice();

}  // namespace tsumugi
