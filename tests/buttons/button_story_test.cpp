// The whole story of tests/stories/message_window run inside a test with every frame captured:
// the frames of the reveals and page ends, of the choice, of the choice with its second button
// hovered (the story makes it opaque) and after the branch must match the pictures composed in
// software from the story's pictures (within 1 per channel). The message text is left out of
// the comparison (its rows), the rest of the frame is compared whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/convert/convert.h"
#include "image/composite.h"
#include "platform/clock.h"
#include "platform/headless_window.h"
#include "render/frame_capture.h"
#include "sprite/image_cache.h"
#include "support/engine_fixture.h"

namespace tsumugi {
namespace {

const std::string kStory = std::string(TSUMUGI_SOURCE_DIR) + "/tests/stories/message_window/";

std::string readSource(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Picture {
  ImageRecord* image = nullptr;
  explicit Picture(ImageRecord* adopted) : image(adopted) {}
  ~Picture() { freeImage(&image); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  // Draws `source` over this picture with its top-left corner at (x, y) and opacity alpha.
  void over(const Picture& source, int32_t x, int32_t y, int32_t alpha = 255) {
    blendImage(&image, source.image, 1, x, y, alpha + 1, 0);
  }
};

class ButtonStoryTest : public test::EngineTest {
 protected:
  void SetUp() override {
    setClock(&clock);
    InputScript script;
    std::string error;
    ASSERT_TRUE(parseInputScript(readSource(kStory + "input.txt"), script, error)) << error;
    window = std::make_unique<HeadlessWindowSystem>(script);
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

  // Compares captured frame n with `expected` above row `rows`; the channels off by more than 1.
  static void expectFrame(int n, const Picture& expected, int32_t rows) {
    char name[32];
    std::snprintf(name, sizeof name, "cap/frame-%06d.png", n);
    Picture frame(decodeImageFile(name));
    ASSERT_NE(frame.image, nullptr) << name;
    ASSERT_EQ(frame.image->width, expected.image->width);
    ASSERT_EQ(frame.image->height, expected.image->height);
    int bad = 0;
    std::string first;
    for (int32_t i = 0; i < frame.image->width * rows; ++i) {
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
  std::unique_ptr<HeadlessWindowSystem> window;
};

TEST_F(ButtonStoryTest, FramesOfThePagesTheChoiceAndTheBranch) {
  for (const char* picture : {"bg.png", "window.png", "choice.png"}) {
    dir.write(picture, readSource(kStory + "data/" + picture));
  }
  dir.write("cap/keep", "");
  setFrameCapture({.folder = "cap", .times = {}});
  ASSERT_TRUE(run({{"script/0.txt", readSource(kStory + "scripts/script/0.txt")}}));
  EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
  EXPECT_EQ(sjisToUtf8(io.console.output()), readSource(kStory + "expected.txt"));

  const Picture frame(decodeImageFile("window.png")), choice(decodeImageFile("choice.png"));
  Picture page(decodeImageFile("bg.png"));
  page.over(frame, 2, 34);
  Picture choosing(decodeImageFile("bg.png"));
  choosing.over(frame, 2, 34);
  choosing.over(choice, 20, 6, 160);
  choosing.over(choice, 20, 18, 160);
  Picture hovered(decodeImageFile("bg.png"));
  hovered.over(frame, 2, 34);
  hovered.over(choice, 20, 6, 160);
  hovered.over(choice, 20, 18, 255);

  // The frames: the first draw, a frame at every step of the three reveals and at each page end,
  // then the choice, the choice hovered and the branch.
  int frames = 0;
  while (dir.exists("cap/frame-" + std::string(6 - std::to_string(frames + 1).size(), '0') +
                    std::to_string(frames + 1) + ".png")) {
    ++frames;
  }
  ASSERT_GT(frames, 3 * 4 + 4) << "the reveals draw a frame at each step";
  // Above the text: the glyph cells of the first line start at window Y 30 less half a pixel
  // and the outline, so row 29 already holds the outline.
  for (int n = 1; n <= frames - 3; ++n) expectFrame(n, page, 29);
  expectFrame(frames - 2, choosing, 48);
  expectFrame(frames - 1, hovered, 48);
  expectFrame(frames, page, 48);
}

}  // namespace
}  // namespace tsumugi
