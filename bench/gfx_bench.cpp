// Presenting a frame of N textured quads at 1280 x 720 through the graphics device (as sprites
// draw: one texture, one strip of four pre-transformed vertices per quad, alpha blending, then
// Present), against the minimal OpenGL 3.3 program of gl_baseline.h drawing the same quads in the
// same run (one shader, one buffer, a draw per quad, then the swap). Both end with glFinish, so the
// rendering itself is inside the measured time. On SDL's offscreen driver unless SDL_VIDEODRIVER
// says otherwise.
//
// BM_DeviceQuads/N against BM_PlainGlQuads/N, N = 1, 32, 256: the ratio is the device's cost.
// BM_PlainGlQuadsThroughFbo/N draws into an off-screen target copied into the window, as the
// device's back buffer is: the part of the ratio that any off-screen back buffer costs.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <cstring>
#include <vector>

#include "gl_baseline.h"
#include "platform/gfx.h"

namespace {

using namespace tsumugi::gfx;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTexture = 128;

struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// The quads' places: a grid over the screen, the same for both programs.
std::array<float, 2> quadAt(int i) {
  return {static_cast<float>((i * 97) % (kWidth - kTexture)),
          static_cast<float>((i * 61) % (kHeight - kTexture))};
}

std::vector<uint32_t> texturePixels() {
  std::vector<uint32_t> pixels(kTexture * kTexture);
  for (int y = 0; y < kTexture; ++y) {
    for (int x = 0; x < kTexture; ++x) {
      pixels[y * kTexture + x] = (static_cast<uint32_t>(128 + (x + y) % 128) << 24) |
                                 (static_cast<uint32_t>(x * 2) << 16) | (y * 2) << 8 | 0x40;
    }
  }
  return pixels;
}

void BM_DeviceQuads(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Ref<Direct3D> d3d(direct3DCreate9(kSdkVersion));
  if (!d3d) {
    state.SkipWithError("no Direct3D object");
    return;
  }
  PresentParameters pp;
  pp.backBufferWidth = kWidth;
  pp.backBufferHeight = kHeight;
  pp.backBufferFormat = Format::X8R8G8B8;
  Ref<Device> device;
  if (failed(d3d->createDevice(0, DeviceType::Hal, nullptr,
                               kCreateHardwareVertexProcessing | kCreateMultithreaded, &pp,
                               device.put()))) {
    state.SkipWithError("no device");
    return;
  }
  Ref<Texture> texture;
  device->createTexture(kTexture, kTexture, 1, 0, Format::A8R8G8B8, Pool::Managed, texture.put());
  LockedRect locked;
  texture->lockRect(0, &locked, nullptr, 0);
  const auto pixels = texturePixels();
  for (int y = 0; y < kTexture; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &pixels[y * kTexture],
                kTexture * 4);
  }
  texture->unlockRect(0);
  device->setRenderState(RenderState::CullMode, kCullNone);
  device->setRenderState(RenderState::AlphaBlendEnable, 1);
  device->setRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
  device->setRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
  device->setTextureStageState(0, StageState::ColorOp, kTopSelectArg1);
  device->setTextureStageState(0, StageState::AlphaOp, kTopModulate);
  device->setTextureStageState(0, StageState::AlphaArg2, kTaDiffuse);
  device->setSamplerState(0, SamplerState::MinFilter, kFilterLinear);
  device->setSamplerState(0, SamplerState::MagFilter, kFilterLinear);
  device->setFvf(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
  for (auto _ : state) {
    device->beginScene();
    device->clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
    for (int i = 0; i < count; ++i) {
      const auto [x, y] = quadAt(i);
      const float l = x - 0.5f, t = y - 0.5f, r = l + kTexture, b = t + kTexture;
      const Vertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFF, 0, 0},
                              {r, t, 0, 1, 0xFFFFFFFF, 1, 0},
                              {l, b, 0, 1, 0xFFFFFFFF, 0, 1},
                              {r, b, 0, 1, 0xFFFFFFFF, 1, 1}};
      device->setTexture(0, texture.get());
      device->drawPrimitiveUp(Primitive::TriangleStrip, 2, quad, sizeof(Vertex));
    }
    device->endScene();
    device->present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// throughFbo: the quads go into a framebuffer object that is then copied into the window (what
// any presenter with an off-screen back buffer pays), to tell that copy from the device's cost.
void plainGlQuads(benchmark::State& state, bool throughFbo) {
  const int count = static_cast<int>(state.range(0));
  tsumugi::bench::GlBaseline gl(kWidth, kHeight, throughFbo);
  if (!gl.ok()) {
    state.SkipWithError("no GL context");
    return;
  }
  const size_t texture = gl.addTexture(texturePixels().data(), kTexture, kTexture);
  std::vector<tsumugi::bench::GlQuad> quads;
  for (int i = 0; i < count; ++i) {
    const auto [x, y] = quadAt(i);
    quads.push_back({.x = x, .y = y, .width = kTexture, .height = kTexture, .texture = texture});
  }
  for (auto _ : state) gl.frame(quads);
  state.SetItemsProcessed(state.iterations() * count);
}

// Wall time: llvmpipe renders on threads of its own.
BENCHMARK(BM_DeviceQuads)->Arg(1)->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_PlainGlQuads(benchmark::State& state) {
  plainGlQuads(state, false);
}
void BM_PlainGlQuadsThroughFbo(benchmark::State& state) {
  plainGlQuads(state, true);
}

BENCHMARK(BM_PlainGlQuads)->Arg(1)->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainGlQuadsThroughFbo)
    ->Arg(1)
    ->Arg(32)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
