/*
 * Serves the frame commands on HostApi and bundles them, with the reset and shutdown steps, into
 * the render module. draw, draw2 and draw3 first commit pending changes with commitAll. draw and
 * draw2 then draw one frame unless frames are suspended. fresh counts requests, and draw2 acts on
 * that count.
 */
#include "render/render_commands.h"

#include "core/lang/interpreter.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "persist/settings.h"
#include "platform/window.h"
#include "render/renderer.h"

namespace tsumugi {

namespace {

// [commands] ------------------------------------------------------------------------------------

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
  // When nothing is animating and fresh has not been called since the last draw2, no frame is
  // drawn. The command idles one millisecond instead.
  if (!animating && r.freshCount == 0) {
    windowSystem().idle(1);  // events that come meanwhile are kept
    return;
  }
  commitAll();
  drawOneFrame();
  // The count starts over after each frame drawn. So fresh, fresh, draw2 draws one frame, and the
  // next draw2 idles.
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
    hostCommand("draw", "", drawCommand),
    hostCommand("draw2", "", draw2Command),
    hostCommand("draw3", "", draw3Command),
    hostCommand("fresh", "", freshCommand),
    hostCommand("setMultiSample", "v", setMultiSampleCommand),
    hostCommand("getMultiSample", "%", getMultiSampleCommand),
};

// Releases the device first, then resets the renderer, all five effect slots and the scene hooks
// to their defaults. A restarted run therefore begins as if no screen had been made.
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
