/*
 * Builds the menu bar and system-menu models from the current settings and routes their commands.
 * Small builders make the entries; each submenu function reads `settings()` and `geometry()` at
 * call time, so marks and greyed items match the values of that moment. dispatchMenuCommand turns
 * an id back into a setting value, mostly through the screen-mode functions, then rebuilds the
 * bar. The two menu toggles move the window by the strip's height so the client area stays where
 * it was, then share one step that recomputes the frame, re-places the window and rebuilds both
 * menus.
 */
#include "shell/menu.h"

#include <string>

#include "core/convert/convert.h"
#include "persist/settings.h"
#include "shell/display_geometry.h"
#include "shell/main_window.h"
#include "shell/screen_mode.h"
#include "shell/shell_links.h"

namespace tsumugi {

namespace {

// Every command entry goes through here. Plain commands default to unchecked and not radio;
// `radio` only sets the last flag.
MenuEntry command(int32_t id, std::string label, bool checked = false, bool radio = false) {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Command;
  e.id = id;
  e.label = std::move(label);
  e.checked = checked;
  e.radio = radio;
  return e;
}

MenuEntry radio(int32_t id, std::string label, bool checked) {
  return command(id, std::move(label), checked, true);
}

MenuEntry separator() {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Separator;
  return e;
}

MenuEntry submenu(std::string label, std::vector<MenuEntry> children) {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Submenu;
  e.label = std::move(label);
  e.children = std::move(children);
  return e;
}

// `FullScreen` checks one of the two items. The aspect pair appears only when the geometry offers
// the choice, with `ScreenAspect` 0 for 16:9 and 1 for 4:3.
std::vector<MenuEntry> screenModeMenu() {
  const Settings& s = settings();
  std::vector<MenuEntry> items{
      radio(menu_id::kWindowMode, TSU_SJIS("ウィンドウ"), s.FullScreen == 0),
      radio(menu_id::kFullScreen, TSU_SJIS("フルスクリーン"), s.FullScreen != 0),
  };
  if (geometry().aspectChoice) {
    items.push_back(separator());
    items.push_back(
        radio(menu_id::kAspect16x9, TSU_SJIS("アスペクト比 16:9"), s.ScreenAspect == 0));
    items.push_back(radio(menu_id::kAspect4x3, TSU_SJIS("アスペクト比  4:3"), s.ScreenAspect == 1));
  }
  return items;
}

// The fixed-size item is checked while `WindowChange` is nonzero, and its label shows the current
// client size, for example 800x600.
std::vector<MenuEntry> windowSizeMenu() {
  const Settings& s = settings();
  const DisplayGeometry& g = geometry();
  std::vector<MenuEntry> items{
      command(menu_id::kFixedSize,
              TSU_SJIS("サイズ固定(") + std::to_string(s.WindowWidth) + "x" +
                  std::to_string(s.WindowHeight) + ")",
              s.WindowChange != 0),
      separator(),
  };
  // The id is always kPreset0 plus the preset's index, even when earlier presets are skipped, so
  // dispatch can map the id straight back to `presets[i]`. A preset is checked only when its size
  // equals the client size exactly.
  for (int32_t i = 0; i < 10; ++i) {
    const SizePreset& p = g.presets[static_cast<size_t>(i)];
    // The third and later presets only when the framed window fits the monitor.
    const bool fits = p.size.width + g.frameWidth < g.monitor.width() &&
                      p.size.height + g.frameHeight < g.monitor.height();
    // The first two presets are always listed. The fit test is strict: a 1920x1080 preset with a
    // 16x39 frame on a 1920x1080 monitor gives 1936 < 1920, which is false, so that preset is left
    // out.
    if (i >= 2 && !fits) continue;
    items.push_back(radio(menu_id::kPreset0 + i, p.label,
                          p.size.width == s.WindowWidth && p.size.height == s.WindowHeight));
  }
  return items;
}

std::vector<MenuEntry> windowPositionMenu() {
  const Settings& s = settings();
  return {
      radio(menu_id::kCentre, TSU_SJIS("画面の中央"), s.WindowPos == 0),
      radio(menu_id::kKeepPosition, TSU_SJIS("座標を保持"), s.WindowPos == 1),
      separator(),
      command(menu_id::kTopmost, TSU_SJIS("常に最前面で表示"), s.WindowMost != 0),
  };
}

// `FullMode` 0 to 4 map in order onto ids kFull1 to kZoom (40 to 44).
std::vector<MenuEntry> fullModeMenu() {
  static const char* const kNames[] = {"Full1", "Full2", "Original", "Normal", "Zoom"};
  std::vector<MenuEntry> items;
  for (int32_t i = 0; i < 5; ++i) {
    items.push_back(radio(menu_id::kFull1 + i, kNames[i], settings().FullMode == i));
  }
  return items;
}

std::vector<MenuEntry> interpolationMenu() {
  static const char* const kNames[] = {"Driver",   "NearestNeighbor", "BiLinear", "BiLinearSharp",
                                       "Lanczos1", "BiQuad",          "BiCubic",  "Lanczos2"};
  // An empty link counts as model 3. Model 3 or higher lists all eight, ending with Lanczos2;
  // model 2 lists seven; anything lower, including 0, lists only the first three.
  const int32_t model = shellLinks().pixelShaderModel ? shellLinks().pixelShaderModel() : 3;
  const int32_t count = model >= 3 ? 8 : model >= 2 ? 7 : 3;
  std::vector<MenuEntry> items;
  for (int32_t i = 0; i < count; ++i) {
    items.push_back(radio(menu_id::kDriver + i, kNames[i], settings().Interpolation == i));
  }
  return items;
}

// `VSyncWait` 0, 1 and 2 map to ids 60, 61 and 62. Software is greyed unless the scan-line link
// exists and returns true.
std::vector<MenuEntry> vsyncMenu() {
  const int32_t v = settings().VSyncWait;
  MenuEntry software = radio(menu_id::kVSyncSoftware, "Software", v == 2);
  software.greyed = !(shellLinks().canReadScanLine && shellLinks().canReadScanLine());
  return {radio(menu_id::kVSyncOff, TSU_SJIS("同期無効"), v == 0),
          radio(menu_id::kVSyncOff + 1, "Hardware", v == 1), software};
}

}  // namespace

// A single top-level submenu holds the six groups. The lock item exists only in window mode, and
// its label follows `menuFixed`.
std::vector<MenuEntry> buildMenuBar() {
  std::vector<MenuEntry> bar{
      submenu(TSU_SJIS("画面"), {
                                    submenu(TSU_SJIS("スクリーンモード"), screenModeMenu()),
                                    submenu(TSU_SJIS("ウィンドウサイズ"), windowSizeMenu()),
                                    submenu(TSU_SJIS("ウィンドウ位置"), windowPositionMenu()),
                                    submenu(TSU_SJIS("フルスクリーンモード"), fullModeMenu()),
                                    submenu(TSU_SJIS("画面拡大縮小補間"), interpolationMenu()),
                                    submenu(TSU_SJIS("垂直同期待ち"), vsyncMenu()),
                                })};
  if (!fullScreen()) {
    MenuEntry lock =
        command(menu_id::kMenuLock, mainWindow().menuFixed ? TSU_SJIS("×") : TSU_SJIS("＋"));
    lock.rightAligned = true;
    bar.push_back(lock);
  }
  return bar;
}

// The fix item reflects `MenuLock1` and is greyed while `WindowMenu` is 0. The show item reflects
// `WindowMenu`.
std::vector<MenuEntry> buildSystemMenu() {
  const Settings& s = settings();
  MenuEntry fix = command(menu_id::kFixMenuBar, TSU_SJIS("メニューバー固定"), s.MenuLock1 != 0);
  fix.greyed = s.WindowMenu == 0;
  return {separator(),
          command(menu_id::kShowMenuBar, TSU_SJIS("メニューバー表示"), s.WindowMenu != 0), fix};
}

// Each range branch subtracts its base id to get the setting value. For example, id 62 gives
// `VSyncWait` 2, and id 43 gives `FullMode` 3.
void dispatchMenuCommand(int32_t id) {
  Settings& s = settings();
  using namespace menu_id;
  if (id == kWindowMode || id == kFullScreen) {
    playerSetFullScreen(id == kFullScreen);
  } else if (id == kAspect16x9 || id == kAspect4x3) {
    setScreenAspect(id == kAspect4x3);
  } else if (id == kFixedSize) {
    toggleWindowChange();
  } else if (id >= kPreset0 && id <= kPreset9) {
    selectSizePreset(id - kPreset0);
  } else if (id == kCentre || id == kKeepPosition) {
    // Only the setting is recorded; the window is not moved until a later placement reads
    // `WindowPos`.
    s.WindowPos = id - kCentre;
  } else if (id == kTopmost) {
    toggleTopmost();
  } else if (id >= menu_id::kFull1 && id <= menu_id::kZoom) {
    setFullMode(id - menu_id::kFull1);
  } else if (id >= kDriver && id <= kLanczos2) {
    // The present size is recomputed without keeping the old one. The background is renewed only
    // in full screen with `FullMode` bit 1 set, which means values 2 and 3.
    s.Interpolation = id - kDriver;
    if (shellLinks().updatePresentSize) shellLinks().updatePresentSize(false);
    if ((s.FullMode & 2) && fullScreen() && shellLinks().renewBackground) {
      shellLinks().renewBackground();
    }
  } else if (id >= kVSyncOff && id <= kVSyncSoftware) {
    setVSyncWait(id - kVSyncOff);
  } else if (id == kMenuLock) {
    toggleMenuLock();
  } else {
    // Unknown ids leave without rebuilding the bar.
    return;
  }
  // The bar is rebuilt so its marks show the changed setting.
  refreshMenuBar();
}

// Both toggles end in afterMenuChange, which already rebuilds both menus, so nothing follows the
// dispatch here.
void dispatchSystemCommand(int32_t id) {
  if (id == menu_id::kShowMenuBar) {
    toggleWindowMenu();
  } else if (id == menu_id::kFixMenuBar) {
    if (settings().WindowMenu) toggleMenuLock();  // greyed while the menu bar is off
  }
}

namespace {

// The frame changed by the menu strip: sizes, geometry, and in window mode the window's place.
void afterMenuChange() {
  // In window mode the window is re-placed at its current position, without centring and with its
  // style forced. The system menu is then rebuilt so item 2's grey state and both marks follow.
  computeFrameSizes();
  computeGeometry();
  if (!fullScreen()) applyScreenMode(true, false, true);
  windowSystem().setSystemMenu(buildSystemMenu());
  refreshMenuBar();
}

}  // namespace

// When `MenuLock1` is set, turning the bar on fixes the strip and moves the window up by its
// height. Turning the bar off undoes this: a menuHeight of 20 takes `ClientTop` from 100 to 80 and
// back again.
void toggleWindowMenu() {
  Settings& s = settings();
  MainWindowState& w = mainWindow();
  const int32_t menuHeight = geometry().menuHeight;
  s.WindowMenu = s.WindowMenu ? 0 : 1;
  if (!s.WindowMenu) {
    if (w.menuFixed) {
      w.menuFixed = 0;
      s.ClientTop += menuHeight;
    }
    // With the bar off, neither the pointer nor Alt can leave it shown.
    w.menuBarShown = 0;
  } else if (s.MenuLock1) {
    w.menuFixed = 1;
    s.ClientTop -= menuHeight;
  }
  afterMenuChange();
}

// The fixed state changes only while `WindowMenu` is on; otherwise only `MenuLock1` flips.
// `change` is plus or minus menuHeight, or 0.
void toggleMenuLock() {
  Settings& s = settings();
  MainWindowState& w = mainWindow();
  const DisplayGeometry& g = geometry();
  s.MenuLock1 = s.MenuLock1 ? 0 : 1;
  if (s.WindowMenu) {
    const int32_t before = w.menuFixed;
    w.menuFixed = s.MenuLock1;
    const int32_t change = (w.menuFixed - before) * g.menuHeight;  // + when the strip appears
    if (change != 0) {
      // The client height loses the strip, and the width follows the render aspect, rounded to
      // nearest. With render 1280x720, height 1000 and change 20: h is 980, and
      // (2·980·1280+720)/1440 gives 1742. The render.height test guards the division.
      if (w.maximised && g.render.height > 0) {
        // The maximised window keeps its outer size: the client loses or gains the strip.
        const int64_t h = s.WindowHeight - change;
        s.WindowHeight = static_cast<int32_t>(h);
        s.WindowWidth = static_cast<int32_t>((2 * h * g.render.width + g.render.height) /
                                             (2 * int64_t{g.render.height}));
      } else {
        // When not maximised, the window moves instead, so the client area keeps its place on
        // screen.
        s.ClientTop -= change;
      }
    }
    // A fixed strip replaces the overlay bar, so its shown state is cleared.
    if (w.menuFixed) w.menuBarShown = 0;
  }
  afterMenuChange();
}

}  // namespace tsumugi
