// Presenting a frame of N textured quads at 1280 x 720 through the graphics device (as sprites
// draw: one texture, one strip of four pre-transformed vertices per quad, alpha blending, then
// Present), against a minimal OpenGL 3.3 program drawing the same quads in the same run (one
// shader, one buffer, a draw per quad, then the swap). Both end with glFinish, so the rendering
// itself is inside the measured time. On SDL's offscreen driver unless SDL_VIDEODRIVER says
// otherwise.
//
// BM_DeviceQuads/N against BM_PlainGlQuads/N, N = 1, 32, 256: the ratio is the device's cost.
// BM_PlainGlQuadsThroughFbo/N draws into an off-screen target copied into the window, as the
// device's back buffer is: the part of the ratio that any off-screen back buffer costs.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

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

constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
out vec2 uv;
out vec4 color;
void main() {
  gl_Position = vec4(aPos.x / 640.0 - 1.0, 1.0 - aPos.y / 360.0, 0.0, 1.0);
  uv = aUv;
  color = aColor;
}
)";
constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 uv;
in vec4 color;
uniform sampler2D picture;
out vec4 result;
void main() {
  result = texture(picture, uv) * color;
}
)";

GLuint shader(GLenum kind, const char* text) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

// throughFbo: the quads go into a framebuffer object that is then copied into the window (what
// any presenter with an off-screen back buffer pays), to tell that copy from the device's cost.
void plainGlQuads(benchmark::State& state, bool throughFbo) {
  const int count = static_cast<int>(state.range(0));
  // The device's Direct3D object starts the video subsystem the same way.
  Ref<Direct3D> d3d(direct3DCreate9(kSdkVersion));
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window =
      SDL_CreateWindow("baseline", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr) {
    state.SkipWithError("no GL context");
    return;
  }
  SDL_GL_SetSwapInterval(0);
  GLuint program = glCreateProgram();
  const GLuint vs = shader(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fs = shader(GL_FRAGMENT_SHADER, kFragmentShader);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glUseProgram(program);
  GLuint vao, vbo, texture;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  struct GlVertex {
    float x, y, u, v;
    uint32_t color;
  };
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(GlVertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(GlVertex),
                        reinterpret_cast<void*>(offsetof(GlVertex, u)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GlVertex),
                        reinterpret_cast<void*>(offsetof(GlVertex, color)));
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const auto pixels = texturePixels();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexture, kTexture, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glViewport(0, 0, kWidth, kHeight);
  GLuint target = 0, fbo = 0;
  if (throughFbo) {
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  }
  for (auto _ : state) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < count; ++i) {
      const auto [x, y] = quadAt(i);
      const float r = x + kTexture, b = y + kTexture;
      const GlVertex quad[4] = {{x, y, 0, 0, 0xFFFFFFFF},
                                {r, y, 1, 0, 0xFFFFFFFF},
                                {x, b, 0, 1, 0xFFFFFFFF},
                                {r, b, 1, 1, 0xFFFFFFFF}};
      glBindTexture(GL_TEXTURE_2D, texture);
      glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    if (throughFbo) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, kWidth, kHeight, 0, kHeight, kWidth, 0, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    }
    SDL_GL_SwapWindow(window);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * count);
  glDeleteTextures(1, &texture);
  if (throughFbo) {
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
  }
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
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
