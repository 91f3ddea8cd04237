// Frame capture: every presented frame, or the frames at chosen virtual times, as PNG files of
// the scene at the render size.
#include "render/frame_capture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <vector>

#include "persist/settings.h"
#include "platform/clock.h"
#include "render/renderer.h"
#include "support/command_helpers.h"
#include "support/gfx_support.h"
#include "support/render_fixture.h"

namespace tsumugi {
namespace {

namespace stdfs = std::filesystem;

// A PNG decoded to 8-bit RGB, three bytes per pixel with rows packed. On any failure width and
// height are 0 and rgb is empty.
struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t pixel(uint32_t x, uint32_t y) const {
    // pixel returns 0xAARRGGBB with alpha forced to FF, the same form as the colours the tests
    // draw.
    const uint8_t* p = &rgb[(y * width + x) * 3];
    return 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
  }
};

Decoded decode(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // The format is set before PNG_IMAGE_SIZE, so the buffer is sized for RGB rather than the file's
  // own format.
  image.format = PNG_FORMAT_RGB;
  out.width = image.width;
  out.height = image.height;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) out = Decoded{};
  return out;
}

// Sorted, so comparisons do not depend on directory order. A missing folder gives an empty list.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (!stdfs::exists(folder)) return names;
  for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class FrameCaptureTest : public test::RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    // VSyncWait 0 presents without pacing waits, so the virtual clock moves only when a test
    // advances it.
    settings().VSyncWait = 0;
    folder = dir.path() + "/frames";
  }
  void TearDown() override {
    RenderFixture::TearDown();
    // Capture settings are process-wide, and clearing them stops later tests writing files.
    setFrameCapture({});
  }
  // A scene whose top-left quarter is red, the rest black.
  static void redQuarter() {
    sceneHooks().drawScreenSprites = [](int32_t, bool nonNegative) {
      // Only the pass for non-negative keys draws. 80 x 60 is a quarter of the 160 x 120 scene.
      if (!nonNegative) return;
      const auto quad = gfx::test::pixelQuad(0, 0, 80, 60, 0xFFFF0000);
      device()->setFvf(gfx::test::kTlFvf);
      device()->drawPrimitiveUp(gfx::Primitive::TriangleStrip, 2, quad.data(),
                                sizeof(gfx::test::TlVertex));
    };
  }

  std::string folder;
};

TEST_F(FrameCaptureTest, EveryPresentedFrameIsNumbered) {
  // With no times listed, every presented frame is saved, numbered from 1 in six digits.
  setFrameCapture({folder, {}});
  ASSERT_TRUE(screen(160, 120));
  redQuarter();
  run("draw", "");
  run("draw", "");
  EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"frame-000001.png", "frame-000002.png"}));
  const Decoded frame = decode(folder + "/frame-000002.png");
  ASSERT_EQ(frame.width, 160u);
  ASSERT_EQ(frame.height, 120u);
  // Checks the quad's last pixel (79, 59) and the first pixels beyond it on each axis.
  EXPECT_EQ(frame.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(frame.pixel(79, 59), 0xFFFF0000u);
  EXPECT_EQ(frame.pixel(80, 0), 0xFF000000u);
  EXPECT_EQ(frame.pixel(0, 60), 0xFF000000u);
}

TEST_F(FrameCaptureTest, ChosenTimesTakeTheFirstFrameAtOrAfterThem) {
  // The times can be listed in any order. A frame late for several of them writes one file per
  // time, named by the time in eight digits, so the draw at 1025 writes both 1010 and 1020 and the
  // next draw writes nothing more.
  setFrameCapture({folder, {1020, 1005, 1010}});
  ASSERT_TRUE(screen(160, 120));
  redQuarter();
  run("draw", "");  // 1000: nothing due
  EXPECT_TRUE(filesIn(folder).empty());
  clock.advance(5);
  run("draw", "");  // 1005
  clock.advance(20);
  run("draw", "");  // 1025: 1010 and 1020 both due
  run("draw", "");
  EXPECT_EQ(filesIn(folder),
            (std::vector<std::string>{"at-00001005.png", "at-00001010.png", "at-00001020.png"}));
  EXPECT_EQ(decode(folder + "/at-00001020.png").pixel(1, 1), 0xFFFF0000u);
}

TEST_F(FrameCaptureTest, TheSceneIsCapturedAtTheRenderSizeWhateverTheWindow) {
  // The window is 320 x 240 and stretched, but the capture keeps the 160-pixel scene, with red
  // ending at x 79.
  settings().Interpolation = 2;
  settings().ResolutionWindow = 0;
  settings().WindowWidth = 320;
  settings().WindowHeight = 240;
  setFrameCapture({folder, {}});
  ASSERT_TRUE(screen(160, 120));
  redQuarter();
  run("draw", "");
  const Decoded frame = decode(folder + "/frame-000001.png");
  EXPECT_EQ(frame.width, 160u);
  EXPECT_EQ(frame.pixel(79, 0), 0xFFFF0000u);
  EXPECT_EQ(frame.pixel(80, 0), 0xFF000000u);
}

TEST_F(FrameCaptureTest, MultisampledBackBuffersAreResolvedForTheCapture) {
  setFrameCapture({folder, {}});
  ASSERT_TRUE(screen(160, 120));
  // The capture reads the 4-sample back buffer, and the red pixel plus the absence of reports show
  // it was read back.
  run("setMultiSample", "4");
  ASSERT_EQ(renderer().presentParameters.multiSampleType, 4u);
  redQuarter();
  run("draw", "");
  EXPECT_EQ(decode(folder + "/frame-000001.png").pixel(0, 0), 0xFFFF0000u);
  EXPECT_TRUE(reports().empty());
}

TEST_F(FrameCaptureTest, NoFolderNoFiles) {
  ASSERT_TRUE(screen(160, 120));
  run("draw", "");
  // Without a folder nothing is created.
  EXPECT_FALSE(stdfs::exists(folder));
}

}  // namespace
}  // namespace tsumugi
