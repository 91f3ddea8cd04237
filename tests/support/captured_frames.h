// Whole stories run with every frame captured, and the captured frames compared with pictures
// composed in software: `Picture` (an owned image record with "draw over"), expectCapturedFrame
// (within 1 per colour channel, where the device blends) and CapturedStoryTest (the virtual
// clock, a headless window fed by an input script, frames captured into "cap/").
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/convert/convert.h"
#include "image/composite.h"
#include "platform/clock.h"
#include "platform/headless_window.h"
#include "platform/input_script.h"
#include "render/frame_capture.h"
#include "sprite/image_cache.h"
#include "support/engine_fixture.h"

namespace tsumugi::test {

// An image record the test owns.
struct Picture {
  ImageRecord* image = nullptr;
  Picture(int32_t w, int32_t h, uint32_t colour) : image(createImage(w, h, 32)) {
    std::fill_n(image->pixels, image->pixelCount, colour);
  }
  explicit Picture(ImageRecord* adopted) : image(adopted) {}
  ~Picture() { freeImage(&image); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  // Draws `source` over this picture with its top-left corner at (x, y) and opacity alpha.
  void over(const Picture& source, int32_t x, int32_t y, int32_t alpha = 255) {
    blendImage(&image, source.image, 1, x, y, alpha + 1, 0);
  }
};

// The name of captured frame n ("cap/frame-000001.png" for the first).
inline std::string capturedFrameName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "cap/frame-%06d.png", n);
  return name;
}

// Compares captured frame n with `expected` (width x height pixels, 0xAARRGGBB) over its first
// `rows` rows: no red, green or blue channel may be off by more than 1.
inline void expectCapturedFrame(int n, const uint32_t* expected, int32_t width, int32_t height,
                                int32_t rows) {
  const std::string name = capturedFrameName(n);
  Picture frame(decodeImageFile(name));
  ASSERT_NE(frame.image, nullptr) << name;
  ASSERT_EQ(frame.image->width, width) << name;
  ASSERT_EQ(frame.image->height, height) << name;
  int bad = 0;
  std::string first;
  for (int32_t i = 0; i < width * std::min(rows, height); ++i) {
    const uint32_t got = frame.image->pixels[i], want = expected[i];
    for (int shift = 0; shift < 24; shift += 8) {
      const int d =
          static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
      if (std::abs(d) > 1 && bad++ == 0) {
        first = "at (" + std::to_string(i % width) + ", " + std::to_string(i / width) + "): got " +
                itos16(got) + ", want " + itos16(want);
      }
    }
  }
  EXPECT_EQ(bad, 0) << name << " first difference " << first;
}

inline void expectCapturedFrame(int n, const Picture& expected, int32_t rows = INT32_MAX) {
  expectCapturedFrame(n, expected.image->pixels, expected.image->width, expected.image->height,
                      rows);
}

class CapturedStoryTest : public EngineTest {
 protected:
  void SetUp() override {
    setClock(&clock);
    window = std::make_unique<HeadlessWindowSystem>(input);
    setWindowSystem(window.get());
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    setFrameCapture({});
    setWindowSystem(nullptr);
    window.reset();
    setClock(nullptr);
  }
  // Every frame the next run presents is captured into "cap/".
  void captureFrames() {
    dir.write("cap/keep", "");
    setFrameCapture({.folder = "cap", .times = {}});
  }
  // Runs `story` (the lines after the start label) with every frame captured; nothing may be
  // reported.
  void runCaptured(const std::string& story) {
    captureFrames();
    ASSERT_TRUE(run({{"script/0.txt", "*start\n" + story + "end\n"}}));
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
  }
  // The number of frames captured.
  int capturedFrames() const {
    int frames = 0;
    while (dir.exists(capturedFrameName(frames + 1))) ++frames;
    return frames;
  }

  InputScript input;  // what the headless window is fed; set it before SetUp runs
  VirtualClock clock{1000};
  std::unique_ptr<HeadlessWindowSystem> window;
};

}  // namespace tsumugi::test
