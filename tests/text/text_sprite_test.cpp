// Text sprites on a headless device: the picture of `ssp` (its size and glyphs, the slot's
// fields), `ssp_reset` drawing it again from the slot, `ssp_draw` blending text over the kept
// pixels and refilling the textures, and their reports.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "image/composite.h"
#include "sprite/sprite_table.h"
#include "support/picture_files.h"
#include "support/render_fixture.h"
#include "text/glyph_layer.h"
#include "text/text_sprites.h"

namespace tsumugi {
namespace {

using test::sj;

class TextSpriteTest : public test::RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    ASSERT_TRUE(screen(320, 240));
    dir.write("font.ttf", test::readBinary("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"));
    reference.create("font.ttf", 26, 16 | 4, 0);
    reference.setColors(0xFFFF00, 0xFFFF00, 0x000080);
  }
  void TearDown() override {
    reference.release();
    RenderFixture::TearDown();
  }
  // The picture of `codes` at byte offsets `at` drawn by a layer of the same font.
  std::vector<uint32_t> expected(int32_t width,
                                 const std::vector<std::pair<uint16_t, int32_t>>& codes) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width * 32), 0);
    for (const auto& [code, at] : codes) {
      reference.rasteriseCode(code, {.pixels = pixels.data(),
                                     .width = width,
                                     .height = 32,
                                     .stride = width,
                                     .cellX = at * 26 / 2});
    }
    return pixels;
  }
  static std::vector<uint32_t> kept(int32_t sprite) {
    const SpriteImage* image = backImage(sprite);
    if (image == nullptr || !image->pixels) return {};
    return {image->pixels->pixels, image->pixels->pixels + image->pixels->pixelCount};
  }

  GlyphLayer reference;
};

TEST_F(TextSpriteTest, SspMakesAPictureOfTheLine) {
  run("ssp_set", "\"font.ttf\",26,20,0xFFFF00,0xFFFF00,0x000080");
  runUtf8("ssp", "5,\"あ A\",0");
  EXPECT_TRUE(reports().empty());
  const SpriteImage* image = backImage(5);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->pixels);
  // あ at byte 0, the space skipped, A at byte 3: 3 x 13 + E 32.
  EXPECT_EQ(image->pixels->width, 39 + 32);
  EXPECT_EQ(image->pixels->height, 32);
  EXPECT_EQ(kept(5), expected(71, {{0x82A0, 0}, {'A', 3}}));
  EXPECT_TRUE(image->hasTextures());
  const SpriteSlot& slot = *slotAt(5);
  EXPECT_EQ(slot.file, sj("あ A"));
  EXPECT_EQ(slot.fontName, "font.ttf");
  EXPECT_EQ(slot.fontSize, 26);
  EXPECT_EQ(slot.fontStyle, 20);
  EXPECT_EQ(slot.textColor3, 0x000080u);
  EXPECT_TRUE(isGroupMember(5, 0));

  // ssp_reset draws it again from the slot, whatever ssp_set says now.
  run("ssp_set", "\"font.ttf\",40,0,0xFF0000,0xFF0000,0");
  run("ssp_reset", "5");
  EXPECT_EQ(kept(5), expected(71, {{0x82A0, 0}, {'A', 3}}));
}

TEST_F(TextSpriteTest, SspDrawBlendsOverTheKeptPixels) {
  test::writePicture("bg.bmp", 80, 40, 0xFF204060);
  run("sp", "2,\"bg.bmp\",0,0");
  run("ssp_set", "\"font.ttf\",26,20,0xFFFF00,0xFFFF00,0x000080");
  run("ssp_draw", "2,\"A\",10,4");
  EXPECT_TRUE(reports().empty());
  ImageRecord* want = createImage(80, 40, 32);
  std::fill_n(want->pixels, want->pixelCount, 0xFF204060u);
  ImageRecord* glyph = createImage(32, 32, 32);
  const std::vector<uint32_t> a = expected(32, {{'A', 0}});
  std::copy(a.begin(), a.end(), glyph->pixels);
  blendImage(&want, glyph, 1, 10, 4, 256, 0);
  EXPECT_EQ(kept(2), std::vector<uint32_t>(want->pixels, want->pixels + want->pixelCount));
  freeImage(&want);
  freeImage(&glyph);

  run("ssp_draw", "3,\"A\",0,0");  // no picture
  EXPECT_EQ(reportLines(), (test::Strings{"3 画像が読み込まれていません"}));
}

TEST_F(TextSpriteTest, FontNamesAreCutInTheSlot) {
  std::string name;
  for (int i = 0; i < 30; ++i) name += "Ａ";  // 60 bytes
  runUtf8("ssp_set", "\"" + name + "\",20,0,0xFFFFFF,0xFFFFFF,0");
  run("ssp", "7,\"x\",0");
  EXPECT_EQ(slotAt(7)->fontName, sj(name).substr(0, 38));  // 19 characters fit 40 bytes with NUL
  EXPECT_TRUE(reports().empty());
  // An empty text gives a 1 x 1 picture.
  run("ssp", "8,\"\",0");
  ASSERT_NE(backImage(8), nullptr);
  EXPECT_EQ(backImage(8)->pixels->width, 1);
}

}  // namespace
}  // namespace tsumugi
