// The graphics device in a real window (run under Xvfb by xvfb_present.sh): opens a window,
// presents one known frame, says "ready" and keeps the window up until told "quit" on standard
// input, so that a screenshot of the X display can be compared with what was drawn.
//
// The frame (200 x 150): the four quadrants red, green (top right), blue (bottom left), white,
// and a yellow quad drawn with the fixed-function path over pixels [90, 110) x [65, 85).
#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/gfx.h"

using namespace tsumugi::gfx;

namespace {

struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
};

int fail(const char* what, HResult hr = 0) {
  std::fprintf(stderr, "gfx_window_check: %s failed (%08x) %s\n", what, static_cast<unsigned>(hr),
               SDL_GetError());
  return 1;
}

}  // namespace

int main() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("SDL_Init");
  SDL_Window* window = SDL_CreateWindow("tsumugi window check", 0, 0, 200, 150,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
  if (window == nullptr) return fail("SDL_CreateWindow");
  Ref<Direct3D> d3d(direct3DCreate9(kSdkVersion));
  if (!d3d) return fail("direct3DCreate9");
  PresentParameters pp;
  pp.backBufferWidth = 200;
  pp.backBufferHeight = 150;
  pp.backBufferFormat = Format::X8R8G8B8;
  Ref<Device> device;
  HResult hr =
      d3d->createDevice(0, DeviceType::Hal, window,
                        kCreateHardwareVertexProcessing | kCreateMultithreaded, &pp, device.put());
  if (failed(hr)) return fail("createDevice", hr);

  const Rect quadrants[4] = {
      {0, 0, 100, 75}, {100, 0, 200, 75}, {0, 75, 100, 150}, {100, 75, 200, 150}};
  const uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (int i = 0; i < 4; ++i) device->clear(1, &quadrants[i], kClearTarget, colors[i], 0, 0);
  device->beginScene();
  device->setRenderState(RenderState::CullMode, kCullNone);
  device->setTextureStageState(0, StageState::ColorOp, kTopSelectArg1);
  device->setTextureStageState(0, StageState::ColorArg1, kTaDiffuse);
  device->setTextureStageState(0, StageState::AlphaOp, kTopSelectArg1);
  device->setTextureStageState(0, StageState::AlphaArg1, kTaDiffuse);
  const std::array<Vertex, 4> quad = {{{89.5f, 64.5f, 0, 1, 0xFFFFFF00},
                                       {109.5f, 64.5f, 0, 1, 0xFFFFFF00},
                                       {89.5f, 84.5f, 0, 1, 0xFFFFFF00},
                                       {109.5f, 84.5f, 0, 1, 0xFFFFFF00}}};
  device->setFvf(kFvfXyzRhw | kFvfDiffuse);
  hr = device->drawPrimitiveUp(Primitive::TriangleStrip, 2, quad.data(), sizeof(Vertex));
  if (failed(hr)) return fail("drawPrimitiveUp", hr);
  device->endScene();

  // Present until told to stop: the first frame may land before the window is mapped.
  std::printf("ready\n");
  std::fflush(stdout);
  for (int frame = 0; frame < 3000; ++frame) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    hr = device->present(nullptr, nullptr, nullptr, nullptr);
    if (failed(hr)) return fail("present", hr);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 10) > 0) break;  // "quit" (or the end of the input)
  }
  device.reset();
  d3d.reset();
  SDL_DestroyWindow(window);
  // No SDL_Quit: the GL driver stays loaded to the end, so what it keeps is still named (and
  // suppressed) when the leak checker looks.
  return 0;
}
