// Whole frames of the sprite path at 1280 x 720, against the minimal OpenGL program of
// gl_baseline.h drawing the same scene in the same run.
//
// The engine runs headless as the tests run it (the headless window, the virtual clock, a
// temporary game folder as the current folder): `screen 1280,720,1280,0`, the pictures loaded
// from PNG files by `sp`, placed by `sp_xy`, a few faded by `sp_a` or turned by `sp_rz`, and
// committed by `draw3`. An iteration is one drawFrame (the scene into the back buffer, Present)
// and glFinish, so the rendering itself is inside the measured time; frame pacing is off
// (VSyncWait 0). The baseline draws the same textures at the same rectangles with the same
// blending (source alpha, one minus source alpha), directly into the window or through a
// framebuffer object copied into it, as the device's back buffer is; it also clears each frame.
//
// Scenes: "sprites32", a 1280 x 720 opaque background and 31 standing pictures of 256 x 512 with
// soft-edged alpha; "small256", 256 pictures of 32 x 32 with alpha spread over the screen (no
// background: the engine draws over the last frame, the baseline over its clear); "text200", a
// message-window page of 200 characters (see [text]).
//
// Before the benchmarks, the first frame of each scene is read back from both programs and
// compared (stderr), so the two are known to draw the same picture.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/lang/native_host_api.h"
#include "core/runtime/commands.h"
#include "gl_baseline.h"
#include "image/image.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/gfx.h"
#include "platform/headless_window.h"
#include "platform/ui.h"
#include "render/renderer.h"
#include "shell/engine_modules.h"
#include "text/text_layer.h"

namespace {

using namespace tsumugi;
namespace stdfs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Frames drawn before the measured ones: the driver lays textures out and builds its pipelines at
// their first use.
constexpr int kWarmUpFrames = 3;

// [scenes]
// ------------------------------------------------------------------------------------------

struct Picture {
  std::string file;
  int width = 0;
  int height = 0;
  bool alpha = true;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top down
};

// A sprite of the scene: `picture` centred at (centreX, centreY) (the sprite's default anchor),
// with opacity `alpha` and turned by `degrees`. Lower sprite numbers are drawn on top.
struct Placement {
  int sprite = 0;
  size_t picture = 0;
  int centreX = 0;
  int centreY = 0;
  int alpha = 255;
  int degrees = 0;
};

struct Scene {
  const char* name;
  std::vector<Picture> pictures;
  std::vector<Placement> placements;
};

uint32_t pack(int a, int r, int g, int b) {
  auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Coverage of a soft edge: 1 inside, 0 outside, a ramp `soft` pixels wide across the edge at
// signed distance d (negative inside).
double coverage(double d, double soft) {
  return std::clamp(0.5 - d / soft, 0.0, 1.0);
}

// Approximate signed distance to an ellipse (exact on its axes).
double ellipseDistance(double x, double y, double cx, double cy, double rx, double ry) {
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
}

class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  int next(int span) {  // in [-span, span]
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) % static_cast<uint32_t>(2 * span + 1)) - span;
  }

 private:
  uint32_t state_;
};

// A landscape: sky gradient, two rows of hills, mild noise. Opaque.
Picture background() {
  Picture p{"bg.png", kWidth, kHeight, false, {}};
  p.pixels.resize(static_cast<size_t>(kWidth) * kHeight);
  Noise noise(7);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double far = 380 + 40 * std::sin(x / 170.0) + 15 * std::sin(x / 37.0);
      const double near = 500 + 60 * std::sin(x / 260.0 + 1.3) + 10 * std::sin(x / 23.0);
      int r, g, b;
      if (y > near) {
        r = 60 + (y - 500) / 6;
        g = 120 + (x % 97) / 8;
        b = 50;
      } else if (y > far) {
        r = 90;
        g = 130 + (y - 380) / 5;
        b = 150;
      } else {
        r = 120 + y / 4;
        g = 170 + y / 6;
        b = 240 - y / 10;
      }
      const int n = noise.next(4);
      p.pixels[static_cast<size_t>(y) * kWidth + x] = pack(255, r + n, g + n, b + n);
    }
  }
  return p;
}

// A standing figure of 256 x 512: a head and a body cut off at the bottom edge, with soft edges,
// shading and mild noise; transparent (0) around it.
Picture character(int n) {
  constexpr int w = 256, h = 512;
  Picture p{"ch" + std::to_string(n) + ".png", w, h, true, {}};
  p.pixels.resize(static_cast<size_t>(w) * h);
  Noise noise(100 + n);
  const int clothR = 60 + (n * 53) % 180, clothG = 50 + (n * 97) % 160,
            clothB = 70 + (n * 31) % 170;
  const int hairR = 40 + (n * 17) % 120, hairG = 30 + (n * 7) % 60, hairB = 20 + (n * 29) % 90;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double head = ellipseDistance(x, y, 128, 105, 62, 72);
      const double hair = ellipseDistance(x, y, 128, 88, 70, 70);
      const double body = ellipseDistance(x, y, 128, 380, 112, 210);
      const double a = std::max({coverage(head, 4), coverage(hair, 6), coverage(body, 5)});
      if (a <= 0) continue;
      int r, g, b;
      if (body < 0 && y > 150) {
        const int shade = static_cast<int>(30 * std::sin(x / 19.0) - (y - 300) / 8);
        r = clothR + shade;
        g = clothG + shade;
        b = clothB + shade;
      } else if (hair < 0 && (head > -6 || y < 70)) {
        const int shade = static_cast<int>(20 * std::sin((x + y) / 9.0));
        r = hairR + shade;
        g = hairG + shade;
        b = hairB + shade;
      } else {
        const int shade = static_cast<int>(-head / 3);
        r = 240 - shade;
        g = 205 - shade;
        b = 180 - shade;
      }
      const int k = noise.next(3);
      p.pixels[static_cast<size_t>(y) * w + x] =
          pack(static_cast<int>(std::lround(a * 255)), r + k, g + k, b + k);
    }
  }
  return p;
}

// A small round token of 32 x 32 with a soft edge and a radial gradient.
Picture token(int n) {
  constexpr int size = 32;
  Picture p{"tk" + std::to_string(n) + ".png", size, size, true, {}};
  p.pixels.resize(size * size);
  Noise noise(5000 + n);
  const int r0 = 80 + (n * 41) % 170, g0 = 60 + (n * 73) % 190, b0 = 70 + (n * 23) % 180;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double d = ellipseDistance(x + 0.5, y + 0.5, 16, 16, 14, 14);
      const double a = coverage(d, 3);
      if (a <= 0) continue;
      const int light = static_cast<int>(-d * 4);
      const int k = noise.next(3);
      p.pixels[static_cast<size_t>(y) * size + x] =
          pack(static_cast<int>(std::lround(a * 255)), r0 + light + k, g0 + light + k, b0 + k);
    }
  }
  return p;
}

Scene scene32() {
  Scene s{"sprites32", {}, {}};
  s.pictures.push_back(background());
  s.placements.push_back(
      {.sprite = 999, .picture = 0, .centreX = kWidth / 2, .centreY = kHeight / 2});
  for (int i = 0; i < 31; ++i) {
    s.pictures.push_back(character(i));
    Placement p{.sprite = i,
                .picture = s.pictures.size() - 1,
                .centreX = 128 + (i * 1024 + 15) / 30,
                .centreY = 256 + (i * 3 % 5) * 52};
    if (i % 8 == 3) p.alpha = 160;
    if (i == 12) p.degrees = 10;
    if (i == 25) p.degrees = -15;
    s.placements.push_back(p);
  }
  return s;
}

Scene scene256() {
  Scene s{"small256", {}, {}};
  Noise spread(99);
  for (int i = 0; i < 256; ++i) {
    s.pictures.push_back(token(i));
    s.placements.push_back({.sprite = i,
                            .picture = s.pictures.size() - 1,
                            .centreX = kWidth / 2 + spread.next(kWidth / 2 - 16),
                            .centreY = kHeight / 2 + spread.next(kHeight / 2 - 16)});
  }
  return s;
}

// The scenes with their pictures written as PNG files into a temporary game folder, which is the
// current folder for the rest of the run (removed at exit).
class Scenes {
 public:
  Scenes() {
    std::string templ = (stdfs::temp_directory_path() / "tsumugi-sprite-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    folder_ = templ;
    stdfs::current_path(folder_);
    scenes_.push_back(scene32());
    scenes_.push_back(scene256());
    for (const Scene& scene : scenes_) {
      for (const Picture& picture : scene.pictures) {
        ImageRecord* image = createImage(picture.width, picture.height, picture.alpha ? 32 : 24);
        std::memcpy(image->pixels, picture.pixels.data(), picture.pixels.size() * 4);
        if (!saveImage(picture.file, image, 1, picture.alpha ? 32 : 24, 6, 0)) std::abort();
        freeImage(&image);
      }
    }
  }
  ~Scenes() {
    std::error_code ec;
    stdfs::current_path(stdfs::temp_directory_path(), ec);
    stdfs::remove_all(folder_, ec);
  }
  const Scene& operator[](size_t i) const { return scenes_[i]; }
  size_t size() const { return scenes_.size(); }

 private:
  stdfs::path folder_;
  std::vector<Scene> scenes_;
};

const Scenes& scenes() {
  static Scenes all;
  return all;
}

// [engine]
// ------------------------------------------------------------------------------------------

// The engine with every command registered, headless, the scene's sprites placed and committed.
class EngineScene {
 public:
  explicit EngineScene(const Scene& scene) {
    setConsole(&console_);
    setMessageBoxSink(&boxes_);
    setClock(&clock_);
    setWindowSystem(&window_);
    installEngineModules();
    resetEngine();
    registerAllCommands();
    settings().VSyncWait = 0;
    run("screen", std::to_string(kWidth) + "," + std::to_string(kHeight) + "," +
                      std::to_string(kWidth) + ",0");
    for (const Placement& p : scene.placements) {
      const std::string n = std::to_string(p.sprite) + ",";
      run("sp", n + "\"" + scene.pictures[p.picture].file + "\",0,0");
      run("sp_xy", n + std::to_string(p.centreX) + "," + std::to_string(p.centreY));
      if (p.alpha != 255) run("sp_a", n + std::to_string(p.alpha));
      if (p.degrees != 0) run("sp_rz", n + std::to_string(p.degrees));
    }
    run("draw3", "");
  }
  ~EngineScene() {
    resetEngine();
    gfx::resetCapsProfile();
    setWindowSystem(nullptr);
    setClock(nullptr);
    setMessageBoxSink(nullptr);
    setConsole(nullptr);
  }
  EngineScene(const EngineScene&) = delete;
  EngineScene& operator=(const EngineScene&) = delete;

  // Empty when the device exists and nothing was reported.
  std::string error() const {
    if (!boxes_.shown().empty()) return "report: " + boxes_.shown().front().text;
    if (interp().exitFlag != 0 || device() == nullptr || !renderer().backBuffer) {
      return "no device";
    }
    return "";
  }

  // One frame, finished.
  bool frame() {
    const bool ok = drawFrame(0, 0, 0, 0);
    glFinish();
    return ok;
  }

  // The back buffer, 0xAARRGGBB rows top down.
  std::vector<uint32_t> read() const {
    std::vector<uint32_t> pixels;
    gfx::Device* d = device();
    gfx::SurfaceDesc desc;
    renderer().backBuffer->getDesc(&desc);
    gfx::Ref<gfx::Surface> copy;
    if (gfx::failed(d->createOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                   gfx::Pool::SystemMem, copy.put())) ||
        gfx::failed(d->getRenderTargetData(renderer().backBuffer.get(), copy.get()))) {
      return pixels;
    }
    gfx::LockedRect locked;
    if (gfx::failed(copy->lockRect(&locked, nullptr, gfx::kLockReadOnly))) return pixels;
    pixels.resize(static_cast<size_t>(desc.width) * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y) {
      std::memcpy(&pixels[static_cast<size_t>(y) * desc.width],
                  static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                  desc.width * 4);
    }
    copy->unlockRect();
    return pixels;
  }

  static void run(std::string_view command, std::string_view args) {
    if (const CommandEntry* entry = findCommand(command)) runCommand(*entry, args);
  }

 private:
  CapturingConsole console_;
  ScriptedMessageBoxSink boxes_;
  VirtualClock clock_{1000};
  HeadlessWindowSystem window_;
};

void BM_EngineFrame(benchmark::State& state, size_t sceneIndex) {
  const Scene& scene = scenes()[sceneIndex];
  EngineScene engine(scene);
  if (const std::string error = engine.error(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (int i = 0; i < kWarmUpFrames; ++i) engine.frame();
  for (auto _ : state) {
    if (!engine.frame()) {
      state.SkipWithError("drawFrame failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.placements.size()));
}

// [baseline]
// ----------------------------------------------------------------------------------------

// The scene for the baseline: its textures and its quads, back to front.
class BaselineScene {
 public:
  BaselineScene(const Scene& scene, bool throughFbo) : gl_(kWidth, kHeight, throughFbo) {
    if (!gl_.ok()) return;
    std::vector<size_t> textures;
    for (const Picture& p : scene.pictures) {
      textures.push_back(gl_.addTexture(p.pixels.data(), p.width, p.height));
    }
    std::vector<Placement> order = scene.placements;
    std::stable_sort(order.begin(), order.end(),
                     [](const Placement& a, const Placement& b) { return a.sprite > b.sprite; });
    for (const Placement& p : order) {
      const Picture& picture = scene.pictures[p.picture];
      quads_.push_back({.x = static_cast<float>(p.centreX - picture.width / 2),
                        .y = static_cast<float>(p.centreY - picture.height / 2),
                        .width = static_cast<float>(picture.width),
                        .height = static_cast<float>(picture.height),
                        .texture = textures[p.picture],
                        .color = static_cast<uint32_t>(p.alpha) << 24 | 0xFFFFFF,
                        .degrees = static_cast<float>(p.degrees)});
    }
  }
  bool ok() const { return gl_.ok(); }
  void frame() { gl_.frame(quads_); }
  std::vector<uint32_t> read() const { return gl_.readFrame(); }

 private:
  bench::GlBaseline gl_;
  std::vector<bench::GlQuad> quads_;
};

void baselineFrames(benchmark::State& state, size_t sceneIndex, bool throughFbo) {
  const Scene& scene = scenes()[sceneIndex];
  BaselineScene baseline(scene, throughFbo);
  if (!baseline.ok()) {
    state.SkipWithError("no GL context");
    return;
  }
  for (int i = 0; i < kWarmUpFrames; ++i) baseline.frame();
  for (auto _ : state) baseline.frame();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.placements.size()));
}

void BM_GlFrame(benchmark::State& state, size_t sceneIndex) {
  baselineFrames(state, sceneIndex, false);
}
void BM_GlFrameThroughFbo(benchmark::State& state, size_t sceneIndex) {
  baselineFrames(state, sceneIndex, true);
}

// Wall time: llvmpipe renders on threads of its own.
BENCHMARK_CAPTURE(BM_EngineFrame, sprites32, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GlFrame, sprites32, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GlFrameThroughFbo, sprites32, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EngineFrame, small256, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GlFrame, small256, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GlFrameThroughFbo, small256, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// [text]
// ------------------------------------------------------------------------------------------

// "text200": a message-window page of 200 full-width characters (26 px, the default style 30 with
// its outline and shadow) revealed whole, one glyph texture and quad per character; the baseline
// draws 200 quads of the same texture size (32 x 32), each with a texture of its own, at the same
// places with the same blending. The glyph shapes differ (the baseline's are soft discs), so the
// frames are not compared.
constexpr int kTextCharacters = 200;

// Half the page: a command's argument text holds at most 255 bytes.
std::string halfPage() {
  std::string half;
  const char* kana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ"};
  for (int i = 0; i < kTextCharacters / 2; ++i) half += kana[i % 10];
  return "\"" + utf8ToSjis(half) + "\"";
}

void BM_EngineTextFrame(benchmark::State& state) {
  EngineScene engine(Scene{.name = "text200", .pictures = {}, .placements = {}});
  for (const auto& [command, args] :
       std::vector<std::pair<std::string, std::string>>{{"setWindowVisible", "3"},
                                                        {"setMessCreate", "400,10"},
                                                        {"setMessWH", "40,8,26,26,0,2"},
                                                        {"setMessStr", halfPage()},
                                                        {"setMessStr", halfPage()},
                                                        {"formatMessDraw", ""},
                                                        {"endMessDraw", ""}}) {
    EngineScene::run(command, args);
  }
  if (const std::string error = engine.error(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (textLayer(TextLayerId::Main).drawn != kTextCharacters) {
    state.SkipWithError("the page was not laid out");
    return;
  }
  for (int i = 0; i < kWarmUpFrames; ++i) engine.frame();
  for (auto _ : state) engine.frame();
  state.SetItemsProcessed(state.iterations() * kTextCharacters);
}

void textBaselineFrames(benchmark::State& state, bool throughFbo) {
  bench::GlBaseline gl(kWidth, kHeight, throughFbo);
  if (!gl.ok()) {
    state.SkipWithError("no GL context");
    return;
  }
  // The cells of the engine's layout: 41 characters a line (columns 40), 27 pixels apart, lines
  // 28 pixels apart, from the window's corner (8, 16); each half of the page starts a line.
  std::vector<bench::GlQuad> quads;
  for (int i = 0; i < kTextCharacters; ++i) {
    std::vector<uint32_t> pixels(32 * 32);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const double d = std::hypot(x - 15.5, y - 15.5);
        pixels[y * 32 + x] = pack(static_cast<int>(255 * coverage(11 - d, 1.5)), 255 - i, i, 255);
      }
    }
    const int half = i / (kTextCharacters / 2), j = i % (kTextCharacters / 2);
    const int column = j % 41, line = half * 3 + j / 41;
    quads.push_back({.x = static_cast<float>(8 + column * 27 - 1),
                     .y = static_cast<float>(16 + line * 28 - 1),
                     .width = 32,
                     .height = 32,
                     .texture = gl.addTexture(pixels.data(), 32, 32)});
  }
  for (int i = 0; i < kWarmUpFrames; ++i) gl.frame(quads);
  for (auto _ : state) gl.frame(quads);
  state.SetItemsProcessed(state.iterations() * kTextCharacters);
}

void BM_GlTextFrame(benchmark::State& state) {
  textBaselineFrames(state, false);
}
void BM_GlTextFrameThroughFbo(benchmark::State& state) {
  textBaselineFrames(state, true);
}

BENCHMARK(BM_EngineTextFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlTextFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlTextFrameThroughFbo)->Unit(benchmark::kMillisecond)->UseRealTime();

// [check]
// ---------------------------------------------------------------------------------------------

// The first frame of each scene from both programs, compared channel by channel (red, green,
// blue: the engine's back buffer has no alpha).
void compareFirstFrames() {
  for (size_t i = 0; i < scenes().size(); ++i) {
    const Scene& scene = scenes()[i];
    std::vector<uint32_t> engineFrame, baselineFrame;
    std::string error;
    {
      EngineScene engine(scene);
      error = engine.error();
      if (error.empty() && engine.frame()) engineFrame = engine.read();
    }
    {
      BaselineScene baseline(scene, true);
      if (baseline.ok()) {
        baseline.frame();
        baselineFrame = baseline.read();
      }
    }
    if (engineFrame.size() != baselineFrame.size() || engineFrame.empty()) {
      std::fprintf(stderr, "%s: frames not read (%s)\n", scene.name, error.c_str());
      continue;
    }
    size_t off = 0, largest = 0;
    size_t left = kWidth, top = kHeight, right = 0, bottom = 0;
    for (size_t p = 0; p < engineFrame.size(); ++p) {
      int worst = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((engineFrame[p] >> shift) & 0xFF) -
                      static_cast<int>((baselineFrame[p] >> shift) & 0xFF);
        worst = std::max(worst, std::abs(d));
      }
      if (worst > 2) {
        ++off;
        left = std::min(left, p % kWidth);
        right = std::max(right, p % kWidth + 1);
        top = std::min(top, p / kWidth);
        bottom = std::max(bottom, p / kWidth + 1);
      }
      largest = std::max<size_t>(largest, worst);
    }
    std::fprintf(stderr,
                 "%s: first frames compared, %zu of %zu pixels differ by more than 2 "
                 "(largest difference %zu",
                 scene.name, off, engineFrame.size(), largest);
    if (off > 0) {
      std::fprintf(stderr, ", all within x %zu-%zu, y %zu-%zu", left, right - 1, top, bottom - 1);
    }
    std::fprintf(stderr, ")\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  compareFirstFrames();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
