// Text in captured frames: a story lays text out with a font file from the program folder and
// draws; each glyph texture must hold what the rasteriser makes of the glyph, and the frame must
// show those textures at the quads' places over the background, alpha blended (within 1 per
// channel, where the device blends), after a move too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "image/image.h"
#include "platform/clock.h"
#include "platform/headless_window.h"
#include "render/frame_capture.h"
#include "sprite/image_cache.h"
#include "support/captured_frames.h"
#include "support/picture_files.h"
#include "text/glyph_layer.h"

namespace tsumugi {
namespace {

constexpr uint32_t kBackground = 0xFF203040;

class TextFrameTest : public test::CapturedStoryTest {
 protected:
  // The texels of a slot's texture (32-bit).
  static std::vector<uint32_t> texels(const GlyphLayer& layer, int32_t slot) {
    const int32_t e = layer.edge();
    std::vector<uint32_t> out(static_cast<size_t>(e * e), 0);
    gfx::Texture* t = layer.texture(slot);
    EXPECT_NE(t, nullptr);
    if (t == nullptr) return out;
    gfx::LockedRect locked;
    EXPECT_EQ(t->lockRect(0, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    for (int32_t y = 0; y < e; ++y)
      std::memcpy(&out[static_cast<size_t>(y * e)],
                  static_cast<uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch,
                  static_cast<size_t>(e) * 4);
    t->unlockRect(0);
    return out;
  }
};

// The frame expected: the background with the texture of every drawn character blended over it
// at its quad, its alpha times the character's diffuse alpha.
std::vector<uint32_t> compose(const GlyphLayer& layer,
                              const std::vector<std::vector<uint32_t>>& tex, int32_t width,
                              int32_t height) {
  std::vector<uint32_t> frame(static_cast<size_t>(width * height), kBackground);
  const int32_t e = layer.edge();
  for (size_t i = 0; i < tex.size() && static_cast<int32_t>(i) < layer.drawn; ++i) {
    const auto& q = *layer.quad(static_cast<int32_t>(i));
    const double diffuse = static_cast<double>(layer.chars()[i].diffuse >> 24) / 255.0;
    const int32_t left = static_cast<int32_t>(q[0].x + 0.5f);
    const int32_t top = static_cast<int32_t>(q[0].y + 0.5f);
    for (int32_t ty = 0; ty < e; ++ty) {
      for (int32_t tx = 0; tx < e; ++tx) {
        const int32_t x = left + tx, y = top + ty;
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const uint32_t src = tex[i][static_cast<size_t>(ty * e + tx)];
        uint32_t& dst = frame[static_cast<size_t>(y * width + x)];
        const double a = static_cast<double>(src >> 24) / 255.0 * diffuse;
        uint32_t out = 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8) {
          const double sc = src >> shift & 0xFF, dc = dst >> shift & 0xFF;
          out |= static_cast<uint32_t>(sc * a + dc * (1 - a) + 0.5) << shift;
        }
        dst = out;
      }
    }
  }
  return frame;
}

void expectFrame(int n, const std::vector<uint32_t>& expected, int32_t width) {
  const auto height = static_cast<int32_t>(expected.size()) / width;
  test::expectCapturedFrame(n, expected.data(), width, height, height);
}

TEST_F(TextFrameTest, GlyphTexturesAndFrames) {
  dir.write("font.ttf", test::readBinary("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"));
  test::writePicture("bg.bmp", 128, 96, kBackground);
  // Style 30 (shadow, outline, gradient, anti-aliasing) in an orange to blue gradient over a
  // dark outline.
  runCaptured(
      "screen 128,96,128,0\n"
      "sp 9,\"bg.bmp\",0,0\n"
      "setFontFile \"font.ttf\",\"\"\n"
      "setFontColor 0xFF8000,-1\n"
      "setFontColor2 0x0080FF,-1\n"
      "setFontColor3 0x101010,-1\n"
      "setMessCreate 10,10\n"
      "setMessXY 4,6\n"
      "setWindowVisible 2\n"
      "setMessStr \"あA漢\"\n"
      "endMessDraw\n"
      "draw\n"
      "setMessXY 30,14\n"
      "draw\n");
  // setMessXY re-placed the quads: the layer now holds the second frame's places.
  GlyphLayer* layer = glyphLayer(TextLayerId::Main);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->total, 3);
  ASSERT_EQ(layer->drawn, 3);
  EXPECT_EQ(layer->edge(), 32);
  std::vector<std::vector<uint32_t>> textures;
  for (int32_t i = 0; i < 3; ++i) {
    textures.push_back(texels(*layer, i));
    // The texture holds exactly what the rasteriser makes of the glyph.
    std::vector<uint32_t> want(32 * 32, 0);
    ASSERT_TRUE(
        layer->rasteriseCode(layer->chars()[static_cast<size_t>(i)].code,
                             {.pixels = want.data(), .width = 32, .height = 32, .stride = 32}));
    EXPECT_EQ(textures.back(), want) << "slot " << i;
    EXPECT_GT(std::count_if(want.begin(), want.end(), [](uint32_t p) { return p >> 24 != 0; }), 60)
        << "slot " << i;
  }
  EXPECT_EQ(layer->quad(1)->at(0).x, 30 + 26 - 1.5f);  // column 2 of 26-pixel characters
  expectFrame(2, compose(*layer, textures, 128, 96), 128);
  layer->windowX = 4;
  layer->windowY = 6;
  layer->move(0, 0);
  expectFrame(1, compose(*layer, textures, 128, 96), 128);
}

// Mid-reveal with MessageFade: the first character half faded in, the second just reached
// (alpha 0), the third not yet drawn.
TEST_F(TextFrameTest, AFadingRevealShowsThroughTheDiffuseAlpha) {
  dir.write("font.ttf", test::readBinary("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"));
  test::writePicture("bg.bmp", 128, 96, kBackground);
  runCaptured(
      "screen 128,96,128,0\n"
      "sp 9,\"bg.bmp\",0,0\n"
      "setFontFile \"font.ttf\",\"\"\n"
      "setMessCreate 10,10\n"
      "setMessXY 4,6\n"
      "setWindowVisible 2\n"
      "setMessSpeed 100,-1\n"
      "setMessStr \"あA漢\"\n"
      "formatMessDraw\n"
      "sleep 150\n"
      "setMessDraw %0\n"
      "sleep 128\n"
      "setMessDraw %0\n"
      "draw\n");
  GlyphLayer* layer = glyphLayer(TextLayerId::Main);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->drawn, 2);
  EXPECT_EQ(layer->chars()[0].diffuse, 0x80FFFFFFu);
  EXPECT_EQ(layer->chars()[1].diffuse, 0x00FFFFFFu);
  std::vector<std::vector<uint32_t>> textures;
  for (int32_t i = 0; i < 3; ++i) textures.push_back(texels(*layer, i));
  expectFrame(1, compose(*layer, textures, 128, 96), 128);
}

}  // namespace
}  // namespace tsumugi
