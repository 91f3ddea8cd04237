// Window placement and full-screen switching: the geometry applied to the window.
// Owns: applyScreenMode (full screen over the monitor, "Full1" with its display mode, or the
// framed window at its place), setFullScreen, and the menu commands that move or restyle the
// window. The saved placements of other programs' windows have no counterpart here: the display
// server restores them itself when a full-screen display mode ends. May include everything below
// the shell.
#pragma once

#include <cstdint>

#include "core/runtime/commands.h"

namespace tsumugi {

void applyScreenMode(bool keepIfSame, bool centre, bool forceStyle);
// No effect when `FullScreen` already has that value.
void setFullScreen(bool on);
// The player's toggle (menu items 1 and 2, Alt+Enter): ignored while an effect runs or when
// already in that state; counted for the wait loop.
void playerSetFullScreen(bool on);

// The menu commands of window placement.
void toggleWindowChange();
void selectSizePreset(int32_t index);
void toggleTopmost();
void setFullMode(int32_t mode);
void setVSyncWait(int32_t value);

// The scrolling of the "Zoom" picture on each turn of the event poll: in full screen with
// `FullMode` 4, a pointer within 40 pixels of a monitor edge (60 at the top) moves the picture
// towards it by 4 pixels, or by 1 for its last few. True when it moved (a frame is due).
bool scrollZoomPicture();

// setFullScreen.
extern const EngineModule kScreenModeModule;

}  // namespace tsumugi
