#include "shell/device_links.h"

#include "platform/window.h"
#include "render/renderer.h"
#include "shell/display_geometry.h"
#include "shell/shell_links.h"

namespace tsumugi {

namespace {

// The renderer's copy of what it needs of the display geometry.
void copyGeometry() {
  const DisplayGeometry& g = geometry();
  ScreenGeometry& to = renderer().geometry;
  to.gameWidth = g.game.width;
  to.gameHeight = g.game.height;
  to.renderWidth = g.render.width;
  to.renderHeight = g.render.height;
  to.scaleFactor = g.scale;
  to.hiresScale = g.hiresScale;
  to.hiresFactor = g.hiresFactor;
  to.monitorWidth = g.monitor.width();
  to.monitorHeight = g.monitor.height();
  to.refreshRate = g.refreshRate > 0 ? static_cast<uint32_t>(g.refreshRate) : 0;
  to.sourceRect = g.sourceRect;
  to.destRect = g.destRect;
}

// Present's rectangles are client coordinates: the device learns where the client area lies in
// the window (below a fixed menu strip).
void followClientArea() {
  gfx::Device* d = device();
  if (d == nullptr) return;
  const WindowRect area = windowSystem().clientArea();
  if (area.width() > 0 && area.height() > 0) {
    d->setClientArea(&area);
  } else {
    d->setClientArea(nullptr);
  }
}

}  // namespace

void linkDevice() {
  ShellLinks& links = shellLinks();
  links.createDevice = [] {
    copyGeometry();
    if (!createDevice(windowSystem().nativeHandle()) || !createRenderTargets()) return false;
    device()->setOverlay([] { windowSystem().renderOverlay(); },
                         [] { windowSystem().releaseOverlayGl(); });
    followClientArea();
    return true;
  };
  links.drawFrame = [] { drawFrame(0, 0, 0, 0); };
  links.updatePresentSize = [](bool keepIfSame) {
    copyGeometry();
    if (device()) updatePresentSize(keepIfSame);
    followClientArea();
  };
  links.clientSizeChanged = [] {
    copyGeometry();
    updatePresentRects();
    followClientArea();
  };
  links.changeScreen = [] {
    if (device()) changeScreen();
  };
  links.paceByRefreshRate = [](int32_t refreshRate) {
    renderer().geometry.refreshRate = refreshRate > 0 ? static_cast<uint32_t>(refreshRate) : 0;
    updatePace(renderer().geometry.refreshRate);
  };
  // The scaling modes the menu offers: those the device can run.
  links.pixelShaderModel = [] { return scalingModeRuns(7) ? 3 : scalingModeRuns(3) ? 2 : 0; };
  links.canReadScanLine = [] { return renderer().canReadScanline; };
}

}  // namespace tsumugi
