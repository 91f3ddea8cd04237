// Glyph rasterising from hand-made coverage bitmaps: origins, the underlays of shadow and
// outlines, the fill with the gradient palette, the four anti-aliased cases through the blend
// tables, monochrome glyphs, clipping at the target's edges and the 16-bit form; the texture
// edge and the tables themselves.
#include "text/glyph_raster.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "image/composite.h"
#include "render/textures.h"

namespace tsumugi {
namespace {

font::GlyphBitmap bitmap(int32_t width, int32_t rows, int32_t left, int32_t top,
                         std::vector<uint8_t> coverage) {
  return {width, rows, left, top, std::move(coverage)};
}

using Texels = std::map<std::pair<int, int>, uint32_t>;  // (x, y) -> 0xAARRGGBB

// Rasterises into a 12 x 12 cell and answers every non-zero texel.
Texels raster(const font::GlyphBitmap& glyph, int32_t style, uint32_t c1, uint32_t c2, uint32_t c3,
              int32_t baseline = 4, int32_t size = 10) {
  std::vector<uint32_t> pixels(144, 0);
  rasteriseGlyph(glyph, baseline, glyphStyle(style), glyphColours(c1, c2, c3, size),
                 {.pixels = pixels.data(), .width = 12, .height = 12, .stride = 12});
  Texels out;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      if (pixels[static_cast<size_t>(y * 12 + x)] != 0)
        out[{x, y}] = pixels[static_cast<size_t>(y * 12 + x)];
  return out;
}

// Every texel of the square [x0, x1] x [y0, y1] set to `colour`.
void fill(Texels& t, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) t[{x, y}] = colour;
}

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF;

TEST(GlyphRaster, StyleFieldsEdgesAndTables) {
  const GlyphStyle s = glyphStyle(0x3F);
  EXPECT_EQ(s.bold + s.shadow + s.gradient + s.antiAlias, 4);
  EXPECT_EQ(s.outline, 2);
  EXPECT_EQ(glyphStyle(4).outline, 1);
  EXPECT_EQ(glyphStyle(32).outline, 0);  // thickness alone draws no outline
  EXPECT_EQ(textureEdge(26, 0), 32);
  EXPECT_EQ(textureEdge(28, 0), 32);
  EXPECT_EQ(textureEdge(28, 1), 64);  // 28 + 1 + 4 = 33
  EXPECT_EQ(textureEdge(29, 0), 64);
  EXPECT_EQ(textureEdge(0, 0), 4);
  const auto& t = glyphBlendTables();
  const uint8_t* over = blendTables().over;  // [coverage << 8 | alpha]
  EXPECT_EQ(over[0 << 8 | 77], 77);
  EXPECT_EQ(over[99 << 8 | 0], 99);
  EXPECT_EQ(over[3 << 8 | 255], 255);
  EXPECT_EQ(over[128 << 8 | 128], 191);  // 128 + 128 x 127 / 255
  EXPECT_EQ(t.ratio[77 << 8 | 0], 77);
  EXPECT_EQ(t.ratio[100 << 8 | 200], 127);
  EXPECT_EQ(t.ratio[200 << 8 | 100], 510);
}

TEST(GlyphRaster, GradientPalette) {
  const GlyphColours c = glyphColours(kRed, kBlue, kBlack, 10);
  EXPECT_EQ(c.palette[0], kRed);
  EXPECT_EQ(c.palette[3], 0xB3004Cu);  // 255 - 3 x 255 / 10 = 179; 0 - 3 x -255 / 10 = 76
  EXPECT_EQ(c.palette[9], 0x1A00E5u);
  EXPECT_EQ(c.palette[10], kBlue);
  EXPECT_EQ(c.palette[255], kBlue);
  const GlyphColours flat = glyphColours(kRed, kBlue, kBlack, 0);  // no division by zero
  EXPECT_EQ(flat.palette[0], kBlue);
}

struct StyleCase {
  const char* what;
  font::GlyphBitmap glyph;
  int32_t style;
  uint32_t c1, c2, c3;
  Texels (*expected)();
};

// One covered pixel at the origin (2, 2) of a 12 x 12 cell: left 2, top 2 under baseline 4.
const font::GlyphBitmap kDot = bitmap(1, 1, 2, 2, {255});
// Origin (o + b + 2, o + b + 2).

const StyleCase kStyleCases[] = {
    {"monochrome dot", kDot, 0, kRed, kRed, kBlack,
     [] {
       return Texels{{{2, 2}, 0xFFFF0000}};
     }},
    {"monochrome coverage below 255 is not set", bitmap(2, 1, 2, 2, {255, 128}), 0, kRed, kRed,
     kBlack,
     [] {
       return Texels{{{2, 2}, 0xFFFF0000}};
     }},
    {"shadow: the pixel shifted by 1..2 right and down", kDot, 2, kWhite, kWhite, kBlue,
     [] {
       Texels t;
       fill(t, 3, 3, 4, 4, 0xFF0000FF);
       t[{2, 2}] = 0xFFFFFFFF;
       return t;
     }},
    {"outline 1: the 3 x 3 neighbourhood", kDot, 4, kWhite, kWhite, kBlue,
     [] {
       Texels t;
       fill(t, 2, 2, 4, 4, 0xFF0000FF);
       t[{3, 3}] = 0xFFFFFFFF;
       return t;
     }},
    {"outline 1 with shadow: the 4 x 4 block", kDot, 6, kWhite, kWhite, kBlue,
     [] {
       Texels t;
       fill(t, 2, 2, 5, 5, 0xFF0000FF);
       t[{3, 3}] = 0xFFFFFFFF;
       return t;
     }},
    {"outline 2: the 5 x 5 neighbourhood", kDot, 36, kWhite, kWhite, kBlue,
     [] {
       Texels t;
       fill(t, 2, 2, 6, 6, 0xFF0000FF);
       t[{4, 4}] = 0xFFFFFFFF;
       return t;
     }},
    {"outline 2 with shadow: one more right and down", kDot, 38, kWhite, kWhite, kBlue,
     [] {
       Texels t;
       fill(t, 2, 2, 7, 7, 0xFF0000FF);
       t[{4, 4}] = 0xFFFFFFFF;
       return t;
     }},
    {"bold moves the origin one right and down", kDot, 1, kWhite, kWhite, kBlack,
     [] {
       return Texels{{{3, 3}, 0xFFFFFFFF}};
     }},
    {"gradient: the row's palette colour", bitmap(1, 3, 2, 2, {255, 255, 255}), 8, kRed, kBlue,
     kBlack,
     [] {
       return Texels{{{2, 2}, 0xFFCC0033}, {{2, 3}, 0xFFB3004C}, {{2, 4}, 0xFF990066}};
     }},
    {"gradient with equal colours is colour 1", bitmap(1, 2, 2, 2, {255, 255}), 8, kRed, kRed,
     kBlack,
     [] {
       return Texels{{{2, 2}, 0xFFFF0000}, {{2, 3}, 0xFFFF0000}};
     }},
    {"anti-aliased over nothing: F with alpha c", bitmap(1, 1, 2, 2, {128}), 16, kRed, kRed, kBlack,
     [] {
       return Texels{{{2, 2}, 0x80FF0000}};
     }},
    {"anti-aliased full coverage: F opaque", kDot, 20, kRed, kRed, kBlue,
     [] {
       Texels t;
       fill(t, 2, 2, 4, 4, 0xFF0000FF);
       t[{3, 3}] = 0xFFFF0000;
       return t;
     }},
    // Pixel 0 (255) spreads an opaque underlay over pixel 1 (100): c3 + (F - c3) x 100 / 256
    // per channel (truncated toward zero).
    {"anti-aliased over an opaque underlay", bitmap(2, 1, 2, 2, {255, 100}), 20, kRed, kRed, kBlue,
     [] {
       Texels t;
       fill(t, 2, 2, 4, 4, 0xFF0000FF);
       fill(t, 5, 2, 5, 4, 0x640000FF);  // U[0][100] past pixel 0's reach
       t[{3, 3}] = 0xFFFF0000;
       t[{4, 3}] = 0xFF63009C;
       return t;
     }},
    // Underlay alpha U[0][128] = 128; fill A = U[128][128] = 191, w = R[128][191] = 170,
    // 255 x 170 / 256 = 169.
    {"anti-aliased over a partial underlay", bitmap(1, 1, 2, 2, {128}), 20, kWhite, kWhite, kBlack,
     [] {
       Texels t;
       fill(t, 2, 2, 4, 4, 0x80000000);
       t[{3, 3}] = 0xBFA9A9A9;
       return t;
     }},
};

TEST(GlyphRaster, StyleTable) {
  for (const StyleCase& c : kStyleCases) {
    EXPECT_EQ(raster(c.glyph, c.style, c.c1, c.c2, c.c3), c.expected()) << c.what;
  }
}

TEST(GlyphRaster, OriginAndClipping) {
  // A 3 x 3 glyph at left -2, top 6 under baseline 4 with outline 2: origin (0, 0), its outline
  // reaches two pixels past the target's top-left, which are dropped.
  std::vector<uint32_t> pixels(16 * 6, 0xDEADBEEF);  // a 4 x 4 target inside 16-pixel rows
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) pixels[static_cast<size_t>(y * 16 + x)] = 0;
  const font::GlyphBitmap glyph = bitmap(3, 3, -2, 6, std::vector<uint8_t>(9, 255));
  const GlyphOrigin o =
      rasteriseGlyph(glyph, 4, glyphStyle(0x24), glyphColours(kWhite, kWhite, kBlack, 10),
                     {.pixels = pixels.data(), .width = 4, .height = 4, .stride = 16});
  EXPECT_EQ(o.column, 0);
  EXPECT_EQ(o.row, 0);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y * 16 + x)];
      if (x >= 4 || y >= 4) {
        EXPECT_EQ(p, 0xDEADBEEFu) << x << "," << y;
      } else {
        EXPECT_EQ(p, x < 3 && y < 3 ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
      }
    }
  }
  // A negative origin: the glyph is drawn from where it enters the target.
  std::vector<uint32_t> small(9, 0);
  const GlyphOrigin n =
      rasteriseGlyph(bitmap(2, 2, -1, 5, {255, 255, 255, 255}), 4, glyphStyle(0),
                     glyphColours(kWhite, kWhite, kBlack, 10),
                     {.pixels = small.data(), .width = 3, .height = 3, .stride = 3});
  EXPECT_EQ(n.column, -1);
  EXPECT_EQ(n.row, -1);
  EXPECT_EQ(small, (std::vector<uint32_t>{0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(GlyphRaster, GradientRowIsClampedToThePalette) {
  // A glyph whose rows lie past row 255 of a tall target takes the last palette row.
  std::vector<uint32_t> pixels(4 * 300, 0);
  rasteriseGlyph(bitmap(1, 1, 0, -280, {255}), 4, glyphStyle(8),
                 glyphColours(kRed, kBlue, kBlack, 300),
                 {.pixels = pixels.data(), .width = 4, .height = 300, .stride = 4});
  EXPECT_EQ(pixels[static_cast<size_t>(284 * 4)],
            0xFF000000u | glyphColours(kRed, kBlue, kBlack, 300).palette[255]);
}

// One 32-bit pixel through the row converter the glyph textures of the 16-bit format take.
uint16_t toA4R4G4B4(uint32_t argb) {
  uint16_t texel = 0;
  convertRowToA4R4G4B4(reinterpret_cast<const uint8_t*>(&argb), reinterpret_cast<uint8_t*>(&texel),
                       4);
  return texel;
}

TEST(GlyphRaster, SixteenBitTexels) {
  EXPECT_EQ(toA4R4G4B4(0xBFA9A9A9), 0xBAAAu);
  EXPECT_EQ(toA4R4G4B4(0xFF63009C), 0xF609u);
  EXPECT_EQ(toA4R4G4B4(0x0FFFFFFF), 0x0FFFu);
}

}  // namespace
}  // namespace tsumugi
