// Whole stories that place sprites, run headless with the frames captured: each captured frame
// must match the picture composed in software from the same pictures (within 1 per channel,
// where the device blends).
#include <gtest/gtest.h>

#include "support/captured_frames.h"
#include "support/picture_files.h"

namespace tsumugi {
namespace {

using test::Picture;
using test::writePicture;

class SpriteSceneTest : public test::CapturedStoryTest {
 protected:
  static void expectFrame(int n, const Picture& expected) {
    test::expectCapturedFrame(n, expected);
  }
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
