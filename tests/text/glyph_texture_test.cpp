// Glyph textures on a headless device: SetChar's E x E textures in the 32-bit and the 16-bit
// (ColorMode) formats hold the rasterised glyph; textures survive a clear and are reused, a
// size change drops them, resetMess draws them again with new colours, the renderer's release
// frees them; an edge past the device's limit is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/renderer.h"
#include "render/textures.h"
#include "support/render_fixture.h"
#include "text/glyph_layer.h"

namespace tsumugi {
namespace {

const char* const kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

class GlyphTextureTest : public test::RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    ASSERT_TRUE(screen(320, 240));
  }
  void TearDown() override {
    layer.release();
    RenderFixture::TearDown();
  }
  // The texture of a slot as 32-bit pixels (16-bit texels widened as stored: 4 bits each).
  std::vector<uint32_t> read(int32_t slot, bool sixteen) {
    const int32_t e = layer.edge();
    std::vector<uint32_t> out(static_cast<size_t>(e * e), 0);
    gfx::Texture* t = layer.texture(slot);
    if (t == nullptr) return {};
    gfx::LockedRect locked;
    EXPECT_EQ(t->lockRect(0, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    for (int32_t y = 0; y < e; ++y) {
      const auto* row =
          static_cast<const uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch;
      for (int32_t x = 0; x < e; ++x) {
        uint32_t v = 0;
        std::memcpy(&v, row + x * (sixteen ? 2 : 4), sixteen ? 2 : 4);
        out[static_cast<size_t>(y * e + x)] = v;
      }
    }
    t->unlockRect(0);
    return out;
  }
  std::vector<uint32_t> rasterised(uint16_t code, bool sixteen) {
    const int32_t e = layer.edge();
    std::vector<uint32_t> pixels(static_cast<size_t>(e * e), 0);
    layer.rasteriseCode(code, {.pixels = pixels.data(), .width = e, .height = e, .stride = e});
    if (sixteen) {
      for (uint32_t& p : pixels) {
        uint16_t texel = 0;
        convertRowToA4R4G4B4(reinterpret_cast<const uint8_t*>(&p),
                             reinterpret_cast<uint8_t*>(&texel), 4);
        p = texel;
      }
    }
    return pixels;
  }

  GlyphLayer layer;
};

TEST_F(GlyphTextureTest, TexturesHoldTheGlyphInBothFormats) {
  for (const bool sixteen : {false, true}) {
    renderer().textureFormat = sixteen ? gfx::Format::A4R4G4B4 : gfx::Format::A8R8G8B8;
    ASSERT_TRUE(layer.create(kIpaGothic, 26, 30, 4));
    layer.setColors(0xFF8000, 0x0080FF, 0x202020);
    layer.setChar(0, 0, 0x8A, 0xBF);  // 漢
    layer.setChar(26, 0, 0, 'g');
    ASSERT_EQ(layer.total, 2);
    EXPECT_EQ(read(0, sixteen), rasterised(0x8ABF, sixteen)) << sixteen;
    EXPECT_EQ(read(1, sixteen), rasterised('g', sixteen)) << sixteen;
  }
  EXPECT_TRUE(reportLines().empty());
}

TEST_F(GlyphTextureTest, TexturesAcrossClearSizeChangeResetAndRelease) {
  ASSERT_TRUE(layer.create(kIpaGothic, 26, 16, 4));
  layer.setChar(0, 0, 0, 'A');
  gfx::Texture* first = layer.texture(0);
  ASSERT_NE(first, nullptr);
  layer.clear();
  layer.setChar(0, 0, 0, 'B');  // the slot's texture is reused
  EXPECT_EQ(layer.texture(0), first);
  EXPECT_EQ(read(0, false), rasterised('B', false));

  // Colours reach placed glyphs only through resetChars.
  const std::vector<uint32_t> white = read(0, false);
  layer.setColors(0x00FF00, 0x00FF00, 0);
  EXPECT_EQ(read(0, false), white);
  layer.resetChars();
  EXPECT_EQ(read(0, false), rasterised('B', false));
  EXPECT_NE(read(0, false), white);

  layer.setFont(kIpaGothic, 26, 16);  // same size and bold: kept
  EXPECT_EQ(layer.texture(0), first);
  layer.setFont(kIpaGothic, 30, 16);  // a new size: dropped, E recomputed
  EXPECT_EQ(layer.texture(0), nullptr);
  EXPECT_EQ(layer.edge(), 64);
  layer.resetChars();
  ASSERT_NE(layer.texture(0), nullptr);
  EXPECT_EQ(read(0, false).size(), 64u * 64u);
  layer.releaseTextures();
  EXPECT_EQ(layer.texture(0), nullptr);
  EXPECT_TRUE(reportLines().empty());
}

TEST_F(GlyphTextureTest, AnEdgePastTheTextureLimitIsReported) {
  renderer().maxTextureWidth = 32;
  ASSERT_TRUE(layer.create(kIpaGothic, 40, 16, 4));
  layer.setChar(0, 0, 0, 'A');
  layer.setChar(20, 0, 0, 'B');
  EXPECT_EQ(layer.total, 2);  // placed, without textures
  EXPECT_EQ(layer.texture(0), nullptr);
  EXPECT_EQ(reportLines(), (test::Strings{"CString::SetFont 64"}));
}

TEST_F(GlyphTextureTest, TheRendererReleaseFreesTheGlyphsOfTheFourLayers) {
  run("setFontFile", std::string("\"") + kIpaGothic + "\",\"\"");
  run("setMessCreate", "10,10");
  run("setMessStr", "\"AB\"");
  GlyphLayer* main = glyphLayer(TextLayerId::Main);
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(main->total, 2);
  ASSERT_NE(main->texture(1), nullptr);
  ASSERT_TRUE(sceneHooks().releaseGlyphCaches);
  sceneHooks().releaseGlyphCaches();
  EXPECT_EQ(main->texture(0), nullptr);
  EXPECT_EQ(main->texture(1), nullptr);
  EXPECT_EQ(main->total, 2);  // the characters stay placed
  EXPECT_TRUE(reportLines().empty());
}

}  // namespace
}  // namespace tsumugi
