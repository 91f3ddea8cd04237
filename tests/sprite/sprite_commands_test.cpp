// The sprite commands on a headless device: loading (defaults, replacing, difference pictures,
// "?" parts, cuts, cells), standing pictures, blank surfaces, masks, properties written to the
// back image, order and groups, deletion, the getters and their reports, and tiling limits.
#include "sprite/sprite_commands.h"

#include <gtest/gtest.h>

#include "persist/settings.h"
#include "sprite/sprite_table.h"
#include "support/picture_files.h"
#include "support/render_fixture.h"

namespace tsumugi {
namespace {

using test::writePicture;

// Each test runs on a headless 320 x 240 screen, and a new sprite's default position, (160, 120),
// is half of that size.
class SpriteCommandTest : public test::RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    ASSERT_TRUE(screen(320, 240));
  }
  // The message lines reported so far (UTF-8), then forgotten.
  test::Strings takeReports() {
    test::Strings lines = reportLines();
    // Emptying io.boxes is what makes the lines forgotten, so each later check, and each case of a
    // loop, sees only the reports made after it.
    io.boxes.clear();
    return lines;
  }
};

TEST_F(SpriteCommandTest, ANewSpriteIsCentredAndShowsAfterTheCommit) {
  writePicture("a.bmp", 40, 20, 0xFF112233);
  // Loading only stages the sprite: it gets a back image and kStateFirstImage, while the front
  // image stays empty until draw3 commits.
  run("sp", "3,\"a.bmp\",0,0");
  EXPECT_EQ(slotAt(3)->state, kStateFirstImage);
  EXPECT_EQ(frontImage(3), nullptr);
  const SpriteImage* back = backImage(3);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->x, 160);
  EXPECT_EQ(back->y, 120);
  EXPECT_EQ(back->alpha, 255);
  // w is a factor with 1 for full width; sp_w takes percent, so 50 is stored as 0.5, as the
  // properties test shows.
  EXPECT_EQ(back->w, 1);
  EXPECT_EQ(back->blend, 1);
  EXPECT_EQ(back->cellW, 40);
  EXPECT_EQ(back->resolution, 1);
  // A new sprite joins group 0.
  EXPECT_TRUE(isGroupMember(3, 0));
  // sp_exist gives 2 for a staged first image; the deletion test sees 1 while a delete is pending
  // and 0 after its commit.
  run("sp_exist", "3,%0");
  EXPECT_EQ(intVar(0), 2);
  // The commit turns the back image into the front image with its textures and clears the slot's
  // state to 0.
  run("draw3", "");
  ASSERT_NE(frontImage(3), nullptr);
  EXPECT_TRUE(frontImage(3)->hasTextures());
  EXPECT_EQ(slotAt(3)->state, 0);
  EXPECT_TRUE(reports().empty());
}

TEST_F(SpriteCommandTest, ReplacingAPictureKeepsTheDrawingState) {
  writePicture("a.bmp", 40, 20, 0xFF112233);
  writePicture("b.bmp", 40, 20, 0xFF445566);
  run("sp", "1,\"a.bmp\",0,0");
  run("sp_xy", "1,10,20");
  run("sp_a", "1,100");
  run("sp_b", "1,2");
  run("sp_rz", "1,30");
  run("sp_cxy", "1,0,2");
  run("draw3", "");
  // The third argument, 16, becomes the front image's flags after the commit.
  run("sp", "1,\"b.bmp\",16,0");
  // Replacing a committed picture adds kStateReplaced to kStateFirstImage.
  EXPECT_EQ(slotAt(1)->state, kStateFirstImage | kStateReplaced);
  run("draw3", "");
  const SpriteImage* front = frontImage(1);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->x, 10);
  EXPECT_EQ(front->y, 20);
  EXPECT_EQ(front->alpha, 100);
  EXPECT_EQ(front->blend, 2);
  // sp_rz stores the angle negated, so 30 becomes -30.
  EXPECT_EQ(front->rz, -30);
  EXPECT_EQ(front->cx, 0);
  EXPECT_EQ(front->cy, 2);
  EXPECT_EQ(front->flags, 16u);
  // The new picture's pixels arrive, and every property set on the old picture is kept.
  EXPECT_EQ(front->pixels->pixels[0], 0xFF445566u);
  EXPECT_EQ(front->quads[0][0].diffuse, 0x64FFFFFFu);  // alpha 100 in the vertices
}

TEST_F(SpriteCommandTest, PropertiesChangeTheBackImageUntilTheCommit) {
  writePicture("a.bmp", 8, 8, 0xFF000000);
  run("sp", "2,\"a.bmp\",0,0");
  run("draw3", "");
  // Properties are staged: only the back image changes, and the state becomes kStateProperties.
  run("sp_w", "2,50");
  EXPECT_EQ(frontImage(2)->w, 1);
  EXPECT_EQ(backImage(2)->w, 0.5f);
  EXPECT_EQ(slotAt(2)->state, kStateProperties);
  run("sp_gwh", "2,%0,%1");  // the getters read the front image
  // The front's width factor of 1 reads back as 100 percent.
  EXPECT_EQ(intVar(0), 100);
  run("draw3", "");
  run("sp_gwh", "2,%0,%1");
  EXPECT_EQ(intVar(0), 50);
  // The height was never touched, so it stays at 100.
  EXPECT_EQ(intVar(1), 100);
}

TEST_F(SpriteCommandTest, CellsShowOneCellAtATime) {
  // 3 columns and 2 rows of 10 x 10 cells; cell 3 is column 1, row 1.
  writePicture("cells.bmp", 30, 20, 0xFF000000);
  run("sp", "4,\"cells.bmp\",0,33");  // 0x21
  // sp_gcl returns the cell value exactly as it was given to sp.
  run("sp_gcl", "4,%0");
  EXPECT_EQ(intVar(0), 0x21);
  // The 30 x 20 picture split into 3 x 2 cells gives cells of 10 x 10.
  run("sp_gsz", "4,%0,%1");
  EXPECT_EQ(intVar(0), 10);
  EXPECT_EQ(intVar(1), 10);
  // The texture coordinates below show that cells are counted down each column first: with 2 rows,
  // cell 3 is column 3 / 2 = 1 and row 3 % 2 = 1, so its corners are texels (10, 10) and (20, 20).
  run("sp_l", "4,3");
  const SpriteImage& image = *backImage(4);
  const float texW = static_cast<float>(image.tileTextureSizes[0][0]);
  const float texH = static_cast<float>(image.tileTextureSizes[0][1]);
  // u and v are divided by the tile texture's size, which may be larger than the picture.
  EXPECT_FLOAT_EQ(image.quads[0][0].u0, 10 / texW);
  EXPECT_FLOAT_EQ(image.quads[0][0].v0, 10 / texH);
  // Corner 3 of the quad is the cell's far corner.
  EXPECT_FLOAT_EQ(image.quads[0][3].u0, 20 / texW);
  EXPECT_FLOAT_EQ(image.quads[0][3].v0, 20 / texH);
  run("sp_gl", "4,%0");  // a first image is read from the back buffer
  EXPECT_EQ(intVar(0), 3);
}

TEST_F(SpriteCommandTest, DifferencePicturesAndFurtherPartsAreComposited) {
  dir.write("ch/keep", "");
  writePicture("ch/base.png", 8, 8, 0xFF0000FF);
  // Stencil copies (mode 1) of a 2 x 2 face at (3, 4) and a 1 x 1 mark at (0, 0).
  writePicture("ch/face.png", 2, 2, 0xFF00FF00, 1, "base.png", 3, 4);
  writePicture("ch/mark.png", 1, 1, 0xFFFF0000, 1, "", 0, 0);
  // Loading the face alone also loads the base named inside it, so the result has the base's 8 x 8
  // size, the face at (3, 4) (index 4 x 8 + 3) and the base's colour everywhere else.
  run("sp", "1,\"ch/face.png\",0,0");
  const ImageRecord* picture = backImage(1)->pixels.get();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 8);
  EXPECT_EQ(picture->pixels[4 * 8 + 3], 0xFF00FF00u);
  EXPECT_EQ(picture->pixels[0], 0xFF0000FFu);
  // An explicit base, then a further part; a part that does not exist ends the list.
  run("sp", "2,\"ch/face.png?base.png?mark.png?none.png?mark.png\",0,0");
  picture = backImage(2)->pixels.get();
  // The mark at (0, 0) lies over the base's pixel.
  EXPECT_EQ(picture->pixels[0], 0xFFFF0000u);
  // Index 5 x 8 + 4 is (4, 5), the lower right pixel of the 2 x 2 face placed at (3, 4).
  EXPECT_EQ(picture->pixels[5 * 8 + 4], 0xFF00FF00u);
  // A part that does not exist ends the list without making a report.
  EXPECT_TRUE(reports().empty());
}

TEST_F(SpriteCommandTest, CutsTakeARectangleAndMinusOneCentres) {
  // Each pixel holds its own x in the green byte and its own y in the blue byte, so pixel 0 of a
  // cut shows where the cut began.
  writePicture("wide.bmp", 20, 10, [](int32_t x, int32_t y) { return 0xFF000000u | x << 8 | y; });
  // The last four numbers are the rectangle's x, y, width and height: its pixel 0, 0xFF000502, is
  // (5, 2).
  run("sp_cut", "1,\"wide.bmp\",0,0,5,2,4,3");
  const ImageRecord* picture = backImage(1)->pixels.get();
  ASSERT_EQ(picture->width, 4);
  EXPECT_EQ(picture->height, 3);
  EXPECT_EQ(picture->pixels[0], 0xFF000502u);
  // An x of -1 centres the 6-wide cut across the 20-wide picture.
  run("sp_cut", "2,\"wide.bmp\",0,0,-1,0,6,1");
  EXPECT_EQ(backImage(2)->pixels->pixels[0], 0xFF000700u);  // (20 - 6) / 2
  run("sp", "2,\"wide.bmp\",0,0");                          // sp clears the cut
  EXPECT_EQ(backImage(2)->pixels->width, 20);
}

TEST_F(SpriteCommandTest, StandingPicturesSitBottomCentreOnTheirCanvas) {
  writePicture("st.bmp", 200, 300, 0xFF336699);
  writePicture("short.bmp", 200, 100, 0xFF336699);
  // After the file come the canvas width and height (400 x 600), then the fade time and the delay,
  // which the cross-fade test below sets.
  run("sp_st", "5,\"st.bmp\",0,400,600,0,0");
  run("sp_gixy", "5,%0,%1");
  // The picture sits bottom centre: x = (400 - 200) / 2 = 100 and y = 600 - 300 = 300.
  EXPECT_EQ(intVar(0), 100);
  EXPECT_EQ(intVar(1), 300);
  run("sp_giwh", "5,%0,%1");
  EXPECT_EQ(intVar(0), 400);
  EXPECT_EQ(intVar(1), 600);
  EXPECT_EQ(slotAt(5)->state, kStateWriteThrough);  // a first standing picture writes through
  const ImageRecord& canvas = *backImage(5)->pixels;
  // Canvas outside the picture stays 0, which is fully transparent.
  EXPECT_EQ(canvas.pixels[0], 0u);
  // Row 599 at x 100 is the picture's bottom left pixel.
  EXPECT_EQ(canvas.pixels[599 * 400 + 100], 0xFF336699u);
  run("draw3", "");
  // Another canvas size is refused; the same size replaces the picture.
  run("sp_st", "5,\"short.bmp\",0,400,500,0,0");
  // A different canvas height is refused with a report that leads with the sprite number.
  EXPECT_EQ(takeReports(), test::Strings{"5 切り替え前の画像サイズと違います２"});
  run("sp_st", "5,\"short.bmp\",0,400,600,0,0");
  // The same size after a commit, with no fade, is staged as an ordinary first image and is not
  // written through.
  EXPECT_EQ(slotAt(5)->state, kStateFirstImage);
  EXPECT_TRUE(reports().empty());
}

TEST_F(SpriteCommandTest, StandingPicturesCrossFadeAndSwitchLater) {
  writePicture("old.bmp", 10, 10, 0xFF0000FF);
  writePicture("new.bmp", 10, 10, 0xFFFF0000);
  run("sp_st", "1,\"old.bmp\",0,10,10,0,0");
  run("draw3", "");
  // The fade time is 100 ms, with no delay.
  run("sp_st", "1,\"new.bmp\",0,10,10,100,0");
  EXPECT_EQ(slotAt(1)->state, kStateWriteThrough);
  // fading starts at 1 as soon as the fade begins.
  EXPECT_EQ(slotAt(1)->fading, 1);
  run("draw3", "");  // the images stay while the fade runs
  EXPECT_EQ(frontImage(1)->pixels->pixels[0], 0xFF0000FFu);
  clock.advance(50);
  // Halfway through the 100 ms, updateImageSwitches returns true because a fade is still running,
  // and fading holds 129; the draw test reads that value as the fraction 129 / 256.
  EXPECT_TRUE(updateImageSwitches(timeGetTime()));
  EXPECT_EQ(slotAt(1)->fading, 129);
  // The low bit is set both at the start value of 1 and at 129.
  EXPECT_EQ(slotAt(1)->fading & 1, 1);
  clock.advance(50);
  // At the full time it returns false, fading drops to 0 and the new picture becomes the front
  // image.
  EXPECT_FALSE(updateImageSwitches(timeGetTime()));
  EXPECT_EQ(slotAt(1)->fading, 0);
  EXPECT_EQ(frontImage(1)->pixels->pixels[0], 0xFFFF0000u);

  // A delayed switch loads nothing until its time.
  run("sp_st", "1,\"old.bmp\",0,10,10,0,30");
  // With a delay of 30 ms nothing is loaded yet, so the front image is unchanged.
  EXPECT_EQ(frontImage(1)->pixels->pixels[0], 0xFFFF0000u);
  EXPECT_EQ(slotAt(1)->state, 0);
  clock.advance(30);
  // Once the delay has passed, the load is staged as sp would stage it: kStateFirstImage, with the
  // new picture in the back image.
  EXPECT_FALSE(updateImageSwitches(timeGetTime()));
  EXPECT_EQ(slotAt(1)->state, kStateFirstImage);
  EXPECT_EQ(backImage(1)->pixels->pixels[0], 0xFF0000FFu);
}

TEST_F(SpriteCommandTest, OrderAndGroupWorkBeforeTheFirstCommit) {
  writePicture("a.bmp", 4, 4, 0xFF000000);
  run("sp", "10,\"a.bmp\",0,0");
  run("sp", "11,\"a.bmp\",0,0");
  // Order can be set while the sprite is only staged.
  run("sp_o", "10,-1");
  // A group's sort key is the sprite number plus the order times 1024: 10 + (-1) x 1024.
  EXPECT_EQ(spriteTable().groups[0].keyOf[10], 10 - 1024);
  run("sp_go", "10,%0");
  EXPECT_EQ(intVar(0), -1);
  // spg turns sprite 12 into a group that other sprites can join.
  run("spg", "12,64,64,0");
  // Joining moves sprite 11 out of group 0 and records the group on its back image.
  run("sp_g", "11,12");
  EXPECT_TRUE(isGroupMember(11, 12));
  EXPECT_FALSE(isGroupMember(11, 0));
  EXPECT_EQ(backImage(11)->group, 12);
  // Order 2 is set on sprites 0 to 20, each within whichever group it belongs to, so each key is n
  // + 2 x 1024.
  run("sp_ox", "0,20,2");
  EXPECT_EQ(spriteTable().groups[12].keyOf[11], 11 + 2048);
  EXPECT_EQ(spriteTable().groups[0].keyOf[10], 10 + 2048);
  EXPECT_TRUE(reports().empty());
}

TEST_F(SpriteCommandTest, RefusedRequestsAreReportedWithTheSpriteNumber) {
  writePicture("a.bmp", 4, 4, 0xFF000000);
  run("sp", "1,\"a.bmp\",0,0");
  run("spg", "2,16,16,0");
  run("sp_g", "2,1");
  run("draw3", "");
  struct Case {
    const char* command;
    const char* args;
    const char* message;
  };
  // Each message is fixed text led by the number the command was given.
  const Case cases[] = {
      {"sp_x", "7,1", "7 画像が読み込まれていません"},
      {"sp_ga", "7,%0", "7 画像が読み込まれていません"},
      {"sp_mask", "7,\"a.bmp\",0,0,1,0,0", "7 画像が読み込まれていません"},
      {"sp_g", "1,7", "7 画像が読み込まれていません"},
      {"sp_g", "1,1", "1 グループの指定が不正です"},
      {"sp_g", "2,2", "2 グループの指定が不正です"},
      {"sp_x", "1000,1", "1000 スプライト番号が不正です"},
      {"sp", "-1,\"a.bmp\",0,0", "-1 スプライト番号が不正です"},
      {"sp_exist", "5000,%0", "5000 スプライト番号が不正です"},
      {"sp", "3,\"missing.bmp\",0,0", "missing.bmp を読み込めませんでした"},
  };
  for (const Case& c : cases) {
    run(c.command, c.args);
    const test::Strings lines = takeReports();  // a missing file is reported by the reader too
    // Every refused request must produce at least one report.
    ASSERT_FALSE(lines.empty()) << c.command << " " << c.args;
    EXPECT_EQ(lines.back(), c.message) << c.command << " " << c.args;
  }
  // The failed load leaves sprite 3 without a back image.
  EXPECT_EQ(backImage(3), nullptr);
  // A member moved out of its group behind the table's back is refused by sp_o.
  leaveGroup(1, 0);
  // sp_o checks the table's membership of the sprite's recorded group, so it refuses sprite 1 now.
  run("sp_o", "1,3");
  EXPECT_EQ(takeReports(), test::Strings{"1 オーダーが正しく設定されてません"});
}

TEST_F(SpriteCommandTest, DeletionIsPendingUntilTheCommitAndKeepsFilters) {
  writePicture("a.bmp", 4, 4, 0xFF000000);
  run("sp", "1,\"a.bmp\",0,0");
  run("sp", "2,\"a.bmp\",0,0");
  run("draw3", "");
  // A filter is set straight on the slot.
  slotAt(1)->gray = 1;
  // sp_d only marks the sprite, so it still exists until draw3.
  run("sp_d", "1");
  run("sp_exist", "1,%0");
  EXPECT_EQ(intVar(0), 1);
  // sp_dx over the range 2 to 2 removes sprite 2 at the same commit.
  run("sp_dx", "2,2,0");
  run("draw3", "");
  run("sp_exist", "1,%0");
  EXPECT_EQ(intVar(0), 0);
  EXPECT_EQ(frontImage(2), nullptr);
  // Deleting the sprite leaves the slot's filter in place.
  EXPECT_EQ(slotAt(1)->gray, 1);
  run("sp_d", "3");  // nothing to delete: no state
  EXPECT_EQ(slotAt(3)->state, 0);
}

TEST_F(SpriteCommandTest, GettersReadWhatTheScriptSet) {
  writePicture("g.bmp", 30, 20, 0xFF000000, 0, "", 0, 0);
  run("sp", "6,\"g.bmp\",0,0");
  run("draw3", "");
  // The x position is fractional on purpose.
  run("sp_xy", "6,100.75,50");
  run("sp_cxy", "6,0,0");
  run("sp_a", "6,300");  // the low 8 bits
  // -2139062144 is 0x80808080 written as a signed 32-bit value, and 4 is the colour operation.
  run("sp_c", "6,4,-2139062144");
  run("draw3", "");
  run("sp_gxy", "6,2,2,%0,%1");
  // The x of 100.75 comes back truncated to 100, and the point (2, 2) adds 2 x 15 and 2 x 10,
  // which are the half sizes of the 30 x 20 picture when its centre is set to (0, 0).
  EXPECT_EQ(intVar(0), 100 + 2 * 15);
  EXPECT_EQ(intVar(1), 50 + 2 * 10);
  run("sp_ga", "6,%0");
  // 300 & 0xFF = 44.
  EXPECT_EQ(intVar(0), 44);
  run("sp_gn", "6,$0");
  // The file name comes back as it was given.
  EXPECT_EQ(strVar(0), "g.bmp");
  EXPECT_EQ(frontImage(6)->colorOp, 4);
  EXPECT_EQ(frontImage(6)->color, 0x80808080u);
}

TEST_F(SpriteCommandTest, MasksArePlacedOnACellSizedCanvas) {
  writePicture("pic.bmp", 8, 8, 0xFFFFFFFF);
  writePicture("m.bmp", 4, 2, 0xFF808080);
  run("sp", "1,\"pic.bmp\",0,0");
  // After the file come invert 1, progress 256, softness 1, then an offset of x 1 and y 0, which
  // match the fields checked below.
  run("sp_mask", "1,\"m.bmp\",1,256,1,1,0");
  const SpriteImage& image = *backImage(1);
  // A 4 x 2 mask on the 8 x 8 picture is placed on a canvas of the cell's size, which fits in a
  // single mask tile.
  EXPECT_EQ(image.maskTiles.size(), 1u);
  EXPECT_EQ(image.maskInvert, 1);
  EXPECT_EQ(image.maskProgress, 256);
  EXPECT_EQ(image.maskSoftness, 1);  // max(softness - 1, 1)
  // The slot keeps the mask's file and offset.
  EXPECT_EQ(slotAt(1)->maskFile, "m.bmp");
  EXPECT_EQ(slotAt(1)->maskOffsetX, 1);
  EXPECT_TRUE(reports().empty());
}

TEST_F(SpriteCommandTest, PicturesBeyondTheTileLimitAreRefused) {
  // Tiles of 16: a 272 x 256 picture needs 17 x 16 = 272 tiles.
  renderer().textureMax = 16;
  writePicture("big.bmp", 272, 256, 0xFF000000);
  // Reports from writing the pictures are dropped, so the check sees only this load's report.
  io.boxes.clear();
  run("sp", "1,\"big.bmp\",0,0");
  // textureMax caps each tile's side at 16. The report gives the tile counts across and down, 272
  // / 16 = 17 and 256 / 16 = 16, and nothing is loaded.
  EXPECT_EQ(takeReports(), test::Strings{"Sprite Size Over 17,16"});
  EXPECT_EQ(backImage(1), nullptr);
  // 40 x 20 in tiles of 16: 3 x 2 tiles, the last ones a power of two of the rest.
  writePicture("mid.bmp", 40, 20, 0xFF000000);
  run("sp", "1,\"mid.bmp\",0,0");
  const SpriteImage& image = *backImage(1);
  // 40 / 16 rounds up to 3 tiles across, and 20 / 16 rounds up to 2 tiles down.
  EXPECT_EQ(image.tilesAcross, 3);
  EXPECT_EQ(image.tilesDown, 2);
  // Tiles are counted across first: tile 2 ends row 0 and holds the 40 - 32 = 8 columns left over,
  // and tile 5 ends row 1, at 8 x 4 for the 20 - 16 = 4 rows left over.
  EXPECT_EQ(image.tileTextureSizes[2], (std::array<int32_t, 2>{8, 16}));
  EXPECT_EQ(image.tileTextureSizes[5], (std::array<int32_t, 2>{8, 4}));
}

}  // namespace
}  // namespace tsumugi
