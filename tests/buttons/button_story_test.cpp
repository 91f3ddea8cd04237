// The whole story of tests/stories/message_window run inside a test with every frame captured:
// the frames of the reveals and page ends, of the choice, of the choice with its second button
// hovered (the story makes it opaque) and after the branch must match the pictures composed in
// software from the story's pictures (within 1 per channel). The message text is left out of
// the comparison (its rows), the rest of the frame is compared whole.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/convert/convert.h"
#include "support/captured_frames.h"

namespace tsumugi {
namespace {

using test::Picture;

const std::string kStory = std::string(TSUMUGI_SOURCE_DIR) + "/tests/stories/message_window/";

// The story's input file feeds the headless window.
class ButtonStoryTest : public test::CapturedStoryTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(parseInputScript(test::readBinary(kStory + "input.txt"), input, error)) << error;
    CapturedStoryTest::SetUp();
  }
};

TEST_F(ButtonStoryTest, FramesOfThePagesTheChoiceAndTheBranch) {
  for (const char* picture : {"bg.png", "window.png", "choice.png"}) {
    dir.write(picture, test::readBinary(kStory + "data/" + picture));
  }
  captureFrames();
  ASSERT_TRUE(run({{"script/0.txt", test::readBinary(kStory + "scripts/script/0.txt")}}));
  EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
  EXPECT_EQ(sjisToUtf8(io.console.output()), test::readBinary(kStory + "expected.txt"));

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
  const int frames = capturedFrames();
  ASSERT_GT(frames, 3 * 4 + 4) << "the reveals draw a frame at each step";
  // Above the text: the glyph cells of the first line start at window Y 30 less half a pixel
  // and the outline, so row 29 already holds the outline.
  for (int n = 1; n <= frames - 3; ++n) test::expectCapturedFrame(n, page, 29);
  test::expectCapturedFrame(frames - 2, choosing);
  test::expectCapturedFrame(frames - 1, hovered);
  test::expectCapturedFrame(frames, page);
}

}  // namespace
}  // namespace tsumugi
