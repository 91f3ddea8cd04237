#include "render/render_commands.h"

#include <algorithm>
#include <cmath>

#include "core/lang/interpreter.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "render/renderer.h"

namespace tsumugi {

namespace {

gfx::Rect centred(int32_t outerWidth, int32_t outerHeight, int32_t width, int32_t height) {
  const int32_t left = (outerWidth - width) >> 1;
  const int32_t top = (outerHeight - height) >> 1;
  return {left, top, left + width, top + height};
}

}  // namespace

void headlessScreenStartup(int32_t width, int32_t height) {
  Settings& s = settings();
  ScreenGeometry& g = renderer().geometry;
  if (s.Resolution == 0) s.Resolution = width;
  const double scale = width > 0 ? static_cast<double>(s.Resolution) / width : 1.0;
  g.gameWidth = width;
  g.gameHeight = height;
  g.renderWidth = static_cast<int32_t>(std::trunc(width * scale + 0.5));
  g.renderHeight = static_cast<int32_t>(std::trunc(height * scale + 0.5));
  if (s.WindowWidth == 0 || s.WindowHeight == 0) {
    s.WindowWidth = g.renderWidth;
    s.WindowHeight = g.renderHeight;
  }
  g.monitorWidth = std::max(s.WindowWidth, g.renderWidth);
  g.monitorHeight = std::max(s.WindowHeight, g.renderHeight);
  // The full-screen rectangles over that monitor, as the display geometry computes them.
  const int32_t mw = g.monitorWidth, mh = g.monitorHeight, rw = g.renderWidth, rh = g.renderHeight;
  if (rw <= 0 || rh <= 0) return;
  int32_t normalW, normalH, zoomW, zoomH;
  if (static_cast<double>(mh) / rh < static_cast<double>(mw) / rw) {
    normalW = static_cast<int32_t>(int64_t{mh} * rw / rh);
    normalH = mh;
  } else {
    normalW = mw;
    normalH = static_cast<int32_t>(int64_t{mw} * rh / rw);
  }
  if (static_cast<double>(mw) / rw > static_cast<double>(mh) / rh) {
    zoomW = mw;
    zoomH = static_cast<int32_t>(std::trunc(static_cast<double>(mw) / rw * rh + 0.5));
  } else {
    zoomW = static_cast<int32_t>(std::trunc(static_cast<double>(mh) / rh * rw + 0.5));
    zoomH = mh;
  }
  g.sourceRect = {};
  g.destRect = {};
  for (size_t m = 1; m < 5; ++m) g.sourceRect[m] = {0, 0, rw, rh};
  g.destRect[1] = {0, 0, mw, mh};
  g.destRect[2] = centred(mw, mh, rw, rh);
  g.destRect[3] = centred(mw, mh, normalW, normalH);
  g.destRect[4] = centred(mw, mh, zoomW, zoomH);
}

bool startScreen(int32_t width, int32_t height, int32_t highWidth, int32_t flags) {
  SceneHooks& h = sceneHooks();
  if (renderer().device) releaseRenderer();
  void* window = nullptr;
  if (h.screenStartup) {
    if (!h.screenStartup(width, height, highWidth, flags, &window)) return false;
  } else {
    headlessScreenStartup(width, height);
  }
  if (!createDevice(window) || !createRenderTargets()) return false;
  if (h.applyScreenMode) h.applyScreenMode();
  return true;
}

namespace {

// [commands] ------------------------------------------------------------------------------------

void screenCommand(HostApi& api) {
  const int32_t count = api.argCount0();
  const int32_t width = api.argInt(1);
  const int32_t height = api.argInt(2);
  const int32_t highWidth = count >= 3 ? api.argInt(3) : width;
  const int32_t flags = count >= 4 ? api.argInt(4) : 0;
  if (!startScreen(width, height, highWidth, flags)) interp().exitFlag = 1;
}

void drawOneFrame() {
  if (!renderer().frameSuspended) drawFrame(0, 0, 0, 0);
}

void drawCommand(HostApi&) {
  commitAll();
  drawOneFrame();
}

void draw2Command(HostApi&) {
  Renderer& r = renderer();
  const SceneHooks& h = sceneHooks();
  const bool animating = h.animating && h.animating();
  if (!animating && r.freshCount == 0) {
    clock().sleep(1);
    return;
  }
  commitAll();
  drawOneFrame();
  r.freshCount = 0;
}

void draw3Command(HostApi&) {
  commitAll();
}

void freshCommand(HostApi&) {
  ++renderer().freshCount;
}

void setMultiSampleCommand(HostApi& api) {
  setMultiSample(api.argInt(1));
}

void getMultiSampleCommand(HostApi& api) {
  api.returnInt(1, static_cast<int32_t>(renderer().presentParameters.multiSampleType));
}

constexpr CommandEntry kRenderCommands[] = {
    hostCommand("screen", "vv|vv", screenCommand),
    hostCommand("draw", "", drawCommand),
    hostCommand("draw2", "", draw2Command),
    hostCommand("draw3", "", draw3Command),
    hostCommand("fresh", "", freshCommand),
    hostCommand("setMultiSample", "v", setMultiSampleCommand),
    hostCommand("getMultiSample", "%", getMultiSampleCommand),
};

void resetRender() {
  releaseRenderer();
  renderer() = Renderer{};
  for (int32_t i = 0; i < 5; ++i) effectSlot(i) = EffectSlot{};
  sceneHooks() = SceneHooks{};
}

}  // namespace

const EngineModule kRenderModule{.name = "render",
                                 .commands = kRenderCommands,
                                 .reset = resetRender,
                                 .shutdown = releaseRenderer};

}  // namespace tsumugi
