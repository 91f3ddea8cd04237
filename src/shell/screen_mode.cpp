/*
 * Places the main window according to the settings: full screen, full screen with a display mode,
 * or a framed window. applyScreenMode recomputes the geometry, fills one WindowPlacement,
 * refreshes the menu bar, places the window and tells the device through `shellLinks()`. The menu
 * commands here change one setting and call it again, each with its own keepIfSame, centre and
 * forceStyle flags. scrollZoomPicture moves the Zoom destination rectangle on each poll. `screen`
 * chains window creation, companion set-up, the start-up step and device creation before the first
 * placement.
 */
#include "shell/screen_mode.h"

#include "core/lang/interpreter.h"
#include "core/runtime/host_api.h"
#include "persist/settings.h"
#include "platform/window.h"
#include "shell/device_links.h"
#include "shell/display_geometry.h"
#include "shell/main_window.h"
#include "shell/shell_links.h"

namespace tsumugi {

namespace {

void updatePresentSize(bool keepIfSame) {
  if (shellLinks().updatePresentSize) shellLinks().updatePresentSize(keepIfSame);
}

}  // namespace

void applyScreenMode(bool keepIfSame, bool centre, bool forceStyle) {
  // Does nothing before the window exists; settings changed by callers still take effect at the
  // first placement.
  if (!mainWindow().created) return;
  Settings& s = settings();
  DisplayGeometry& g = geometry();
  computeGeometry();
  WindowPlacement p;
  p.topmost = s.WindowMost != 0;
  if (fullScreen()) {
    // "Full1" asks for a display mode whose size comes from the aspect: index 1 when
    // `ScreenAspect` is nonzero, else 0.
    if (s.FullMode == kFull1) {
      const Size full = g.full1Size[s.ScreenAspect ? 1 : 0];
      p.mode = WindowPlacement::Mode::FullScreenModed;
      p.fullWidth = full.width;
      p.fullHeight = full.height;
    } else {
      p.mode = WindowPlacement::Mode::FullScreen;
    }
    refreshMenuBar();
    windowSystem().place(p);
    updatePresentSize(keepIfSame);
    // The background is renewed only for `FullMode` values with bit 1 set (2 and 3).
    if ((s.FullMode & 2) && shellLinks().renewBackground) shellLinks().renewBackground();
    return;
  }
  refreshMenuBar();
  const Size outer = outerSize();
  const bool maximised = mainWindow().maximised;
  int32_t x, y;
  // Centring applies only when `WindowPos` is 0; the shift halves the spare space. A monitor at
  // left 0 that is 1920 wide, with an outer width of 1296, gives x = 312.
  if (centre && s.WindowPos == 0) {
    x = g.monitor.left + ((g.monitor.width() - outer.width) >> 1);
    y = g.monitor.top + ((g.monitor.height() - outer.height) >> 1);
  } else if (maximised) {
    x = g.monitor.left + ((g.monitor.width() - outer.width) >> 1);
    y = -g.borderHeight;
  } else {
    x = s.ClientLeft;
    y = s.ClientTop;
  }
  p.mode = WindowPlacement::Mode::Window;
  p.outer = {x, y, x + outer.width, y + outer.height};
  p.clientWidth = s.WindowWidth;
  p.clientHeight = s.WindowHeight;
  p.resizable = s.WindowChange == 0;
  // A maximised window that is only re-placed without centring or forced style is not activated.
  p.activate = centre || !maximised || forceStyle;
  // Maximised positions are not saved, so a later restore returns to the last normal place.
  if (!maximised) {
    s.ClientLeft = x;
    s.ClientTop = y;
  }
  windowSystem().place(p);
  updatePresentSize(keepIfSame);
}

void setFullScreen(bool on) {
  Settings& s = settings();
  if ((s.FullScreen != 0) == on) return;
  s.FullScreen = on ? 1 : 0;
  // The present size is kept when unchanged only for "Full2"; the window is centred when returning
  // to window mode.
  applyScreenMode(s.FullMode == kFull2, true, false);
}

void playerSetFullScreen(bool on) {
  // While an effect runs, the request is dropped and not counted; the count rises only when the
  // mode really changes.
  if (shellLinks().effectRunning && shellLinks().effectRunning()) return;
  if ((settings().FullScreen != 0) == on) return;
  setFullScreen(on);
  ++mainWindow().fullScreenChangeCount;
}

void toggleWindowChange() {
  Settings& s = settings();
  DisplayGeometry& g = geometry();
  const int32_t borderWidth = g.borderWidth;
  const int32_t borderHeight = g.borderHeight;
  s.WindowChange = s.WindowChange ? 0 : 1;
  computeFrameSizes();
  // The client area stays where it is: the window moves by the change of the border.
  s.ClientLeft += borderWidth - g.borderWidth;
  s.ClientTop += borderHeight - g.borderHeight;
  computeGeometry();
  if (!fullScreen()) applyScreenMode(true, false, true);
}

void selectSizePreset(int32_t index) {
  // Indices outside 0 to 9, and presets with no size, are ignored.
  if (index < 0 || index >= 10) return;
  const Size size = geometry().presets[static_cast<size_t>(index)].size;
  if (size.width <= 0 || size.height <= 0) return;  // no game size yet
  setClientSize(size.width, size.height);
  computeGeometry();
  // Centring is requested, so with `WindowPos` 0 the resized window is re-centred.
  if (!fullScreen()) applyScreenMode(true, true, false);
}

void toggleTopmost() {
  Settings& s = settings();
  s.WindowMost = s.WindowMost ? 0 : 1;
  applyScreenMode(true, false, false);  // the window keeps its place; only the topmost state
}

void setFullMode(int32_t mode) {
  Settings& s = settings();
  s.FullMode = mode;
  // In window mode the value is only recorded and takes effect at the next switch to full screen.
  if (fullScreen()) applyScreenMode(false, false, false);
}

void setVSyncWait(int32_t value) {
  Settings& s = settings();
  s.VSyncWait = value;
  // The device is reset first, then the background is renewed under the same rule as for
  // interpolation.
  if (shellLinks().changeScreen) shellLinks().changeScreen();
  if ((s.FullMode & 2) && fullScreen() && shellLinks().renewBackground) {
    shellLinks().renewBackground();
  }
}

bool scrollZoomPicture() {
  // Works only with the window created, in full screen, with `FullMode` set to Zoom.
  if (!mainWindow().created || !fullScreen() || settings().FullMode != kZoom) return false;
  DisplayGeometry& g = geometry();
  WindowRect& dest = g.destRect[kZoom];
  const WindowRect& m = g.monitor;
  const WindowPoint p = windowSystem().cursorPos();
  // Steps of 4, then of 1 for the last few pixels, so the picture stops exactly at its limit.
  int32_t dx = 0, dy = 0;
  // An axis with zero overflow has nothing to scroll. Otherwise dest.left stays between overflow.x
  // and 0. For example, with dest.left at -5 and overflow.x at -6, the next step right is -1
  // because -8 <= -6.
  const WindowPoint overflow = g.zoomOverflow;
  if (overflow.x != 0) {
    if (p.x < m.left + 40 && dest.left < 0) {
      dx = dest.left >= -3 ? 1 : 4;
    } else if (p.x > m.left + m.width() - 40 && dest.left > overflow.x) {
      dx = dest.left - 3 <= overflow.x ? -1 : -4;
    }
  }
  if (overflow.y != 0) {
    if (p.y < m.top + 60 && dest.top < 0) {
      dy = dest.top >= -3 ? 1 : 4;
    } else if (p.y > m.top + m.height() - 40 && dest.top > overflow.y) {
      dy = dest.top - 3 <= overflow.y ? -1 : -4;
    }
  }
  // No movement means no frame is due.
  if (dx == 0 && dy == 0) return false;
  dest = {dest.left + dx, dest.top + dy, dest.right + dx, dest.bottom + dy};
  return true;
}

namespace {

void setFullScreenCommand(HostApi& api) {
  setFullScreen(api.argInt(1) != 0);
}

// screen: the main window, its companions, the start-up step, the device, the display mode.
void screenCommand(HostApi& api) {
  // The device links come first. The window is created only once, and any failing step sets the
  // exit flag and stops before placement. The final placement centres the window.
  linkDevice();
  if (!mainWindow().created && !createMainWindow()) {
    interp().exitFlag = 1;
    return;
  }
  setUpCompanions();
  if (!screenStartup(api.argInt(1), api.argInt(2), api.argInt(3), api.argInt(4))) {
    interp().exitFlag = 1;
    return;
  }
  if (shellLinks().createDevice && !shellLinks().createDevice()) {
    interp().exitFlag = 1;
    return;
  }
  applyScreenMode(true, true, false);
}

constexpr CommandEntry kScreenModeCommands[] = {
    hostCommand("screen", "vvvv", screenCommand),
    hostCommand("setFullScreen", "v", setFullScreenCommand),
};

}  // namespace

const EngineModule kScreenModeModule{.name = "screen mode", .commands = kScreenModeCommands};

}  // namespace tsumugi
