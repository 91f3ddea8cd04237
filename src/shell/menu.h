// The menus: the menu bar's model with its command ids, labels, marks and greyed items, the two
// system-menu items, and the one dispatch function the overlay, the input script, the tests and
// the engine share. The model is built anew from the settings each time it is shown or a setting
// changes, so its marks always tell the current values. May include everything below the shell.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace tsumugi {

// Command ids of the menu bar.
namespace menu_id {
inline constexpr int32_t kWindowMode = 1, kFullScreen = 2, kAspect16x9 = 3, kAspect4x3 = 4;
inline constexpr int32_t kFixedSize = 10, kPreset0 = 11, kPreset9 = 20;
inline constexpr int32_t kCentre = 30, kKeepPosition = 31, kTopmost = 32;
inline constexpr int32_t kFull1 = 40, kZoom = 44;
inline constexpr int32_t kDriver = 50, kLanczos2 = 57;
inline constexpr int32_t kVSyncOff = 60, kVSyncSoftware = 62;
inline constexpr int32_t kMenuLock = 99;
// The system menu's items.
inline constexpr int32_t kShowMenuBar = 1, kFixMenuBar = 2;
}  // namespace menu_id

// The bar as the settings make it now: "画面" with its six submenus, and in window mode the
// right-aligned item 99.
std::vector<MenuEntry> buildMenuBar();
// The system menu's separator and its items 1 and 2.
std::vector<MenuEntry> buildSystemMenu();

// Runs a menu-bar command (WM_COMMAND) or a system-menu command (WM_SYSCOMMAND). Unknown ids do
// nothing. Main thread.
void dispatchMenuCommand(int32_t id);
void dispatchSystemCommand(int32_t id);

// Toggling `WindowMenu` and `MenuLock1` (system ids 1 and 2, menu id 99).
void toggleWindowMenu();
void toggleMenuLock();

}  // namespace tsumugi
