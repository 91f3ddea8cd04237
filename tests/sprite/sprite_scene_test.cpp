// Whole stories that place sprites, run headless with the frames captured: each captured frame
// must match the picture composed in software from the same pictures (within 1 per channel,
// where the device blends).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/convert/convert.h"
#include "image/composite.h"
#include "platform/clock.h"
#include "platform/headless_window.h"
#include "render/frame_capture.h"
#include "sprite/image_cache.h"
#include "support/engine_fixture.h"
#include "support/picture_files.h"

namespace tsumugi {
namespace {

using test::writePicture;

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

class SpriteSceneTest : public test::EngineTest {
 protected:
  void SetUp() override {
    setClock(&clock);
    setWindowSystem(&window);
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    setFrameCapture({});
    setWindowSystem(nullptr);
    setClock(nullptr);
  }
  // Runs `story` (the lines after the start label) with every frame captured into "cap/".
  void runCaptured(const std::string& story) {
    dir.write("cap/keep", "");
    setFrameCapture({.folder = "cap", .times = {}});
    ASSERT_TRUE(run({{"script/0.txt", "*start\n" + story + "end\n"}}));
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
  }
  // Compares captured frame n with `expected`; the number of channels off by more than 1.
  static void expectFrame(int n, const Picture& expected) {
    char name[32];
    std::snprintf(name, sizeof name, "cap/frame-%06d.png", n);
    Picture frame(decodeImageFile(name));
    ASSERT_NE(frame.image, nullptr) << name;
    ASSERT_EQ(frame.image->width, expected.image->width);
    ASSERT_EQ(frame.image->height, expected.image->height);
    int bad = 0;
    std::string first;
    for (int32_t i = 0; i < frame.image->pixelCount; ++i) {
      const uint32_t got = frame.image->pixels[i], want = expected.image->pixels[i];
      for (int shift = 0; shift < 24; shift += 8) {
        const int d =
            static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(d) > 1 && bad++ == 0) {
          first = "at (" + std::to_string(i % frame.image->width) + ", " +
                  std::to_string(i / frame.image->width) + "): got " + itos16(got) + ", want " +
                  itos16(want);
        }
      }
    }
    EXPECT_EQ(bad, 0) << name << " first difference " << first;
  }

  VirtualClock clock{1000};
  HeadlessWindowSystem window;
};

TEST_F(SpriteSceneTest, PlacementOpacityOrderAndGroupSurfaces) {
  writePicture("bg.bmp", 64, 48, 0xFF203040);
  writePicture("red.png", 10, 8, 0xFFE01010);
  writePicture("green.png", 10, 8, 0xFF10C020);
  writePicture("yellow.png", 8, 8, 0xFFE0E000);
  runCaptured(
      "screen 64,48,64,0\n"
      "sp 9,\"bg.bmp\",0,0\n"
      "sp 1,\"red.png\",0,0\n"
      "sp_xy 1,20,20\n"
      "sp 2,\"green.png\",0,0\n"
      "sp_xy 2,24,24\n"
      "sp_a 2,128\n"
      "draw\n"
      // The green sprite comes forward; the red one is anchored at its top-left corner.
      "sp_o 2,-1\n"
      "sp_cxy 1,0,0\n"
      "draw\n"
      // A yellow sprite drawn into a 16 x 16 surface shown at (40, 16).
      "spg 3,16,16,0\n"
      "sp_xy 3,48,24\n"
      "sp 4,\"yellow.png\",0,0\n"
      "sp_g 4,3\n"
      "sp_xy 4,8,8\n"
      "draw\n");
  const Picture bg(64, 48, 0xFF203040), red(10, 8, 0xFFE01010), green(10, 8, 0xFF10C020),
      yellow(8, 8, 0xFFE0E000);
  {
    Picture expected(64, 48, 0xFF203040);
    expected.over(green, 19, 20, 128);
    expected.over(red, 15, 16);
    expectFrame(1, expected);
  }
  Picture second(64, 48, 0xFF203040);
  second.over(red, 20, 20);
  second.over(green, 19, 20, 128);
  expectFrame(2, second);
  second.over(yellow, 44, 20);
  expectFrame(3, second);
}

// The scene target is not cleared between frames: a background covers it.
TEST_F(SpriteSceneTest, ReplacedPicturesAndDeletionShowAtTheDraw) {
  writePicture("black.bmp", 64, 48, 0xFF000000);
  writePicture("a.bmp", 16, 16, 0xFF0000FF);
  writePicture("b.bmp", 16, 16, 0xFF00FF00);
  runCaptured(
      "screen 64,48,64,0\n"
      "sp 999,\"black.bmp\",0,0\n"
      "sp 0,\"a.bmp\",0,0\n"
      "draw\n"
      "sp 0,\"b.bmp\",0,0\n"
      "sp_xy 0,8,8\n"
      "draw2\n"  // nothing moves and nothing was asked: no frame
      "fresh\n"
      "draw2\n"
      "sp_d 0\n"
      "draw\n");
  Picture first(64, 48, 0xFF000000);
  first.over(Picture(16, 16, 0xFF0000FF), 24, 16);
  expectFrame(1, first);
  Picture second(64, 48, 0xFF000000);
  second.over(Picture(16, 16, 0xFF00FF00), 0, 0);
  expectFrame(2, second);
  expectFrame(3, Picture(64, 48, 0xFF000000));
}

}  // namespace
}  // namespace tsumugi
