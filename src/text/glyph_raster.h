// Glyph rasterising: one rendered glyph (a coverage bitmap) into a cell of 32-bit pixels with the
// text styles: the underlay in colour 3 (shadow, outline 1 or 2, outline with shadow), the fill
// in colour 1 or the gradient palette, monochrome or anti-aliased through the blend tables.
// Owns: the style fields of a style value, the texture edge, the colour record with its palette,
// the two blend tables (alpha union U and ratio R) and the rasteriser itself.
// May include what text may (it reads only platform/font.h's bitmap record).
//
// Decided here:
// - Pixels that fall outside the target (wide glyphs, outlines at the edge, negative origins)
//   are dropped one by one; the rest of the glyph is drawn.
// - The gradient row is clamped to 0-255 (the palette's rows).
// - The 16-bit textures (ColorMode) are the 32-bit result with each channel cut to its top four
//   bits (the renderer's A4R4G4B4 row converter).
#pragma once

#include <array>
#include <cstdint>

#include "platform/font.h"

namespace tsumugi {

// The fields of a style value (FontStyle bits).
struct GlyphStyle {
  int32_t bold = 0;       // bit 0
  int32_t shadow = 0;     // bit 1
  int32_t outline = 0;    // bit 2: 1, or 2 with bit 5
  int32_t gradient = 0;   // bit 3
  int32_t antiAlias = 0;  // bit 4
};
GlyphStyle glyphStyle(int32_t style);

// The emboldening strength of FreeType's outline for a bold style (26.6 fixed point).
inline constexpr int32_t kBoldStrength = 37;

// The texture edge E: the smallest power of two >= size + bold + 4.
int32_t textureEdge(int32_t size, int32_t bold);

// The colours of a layer: 0xRRGGBB each, and the gradient palette (row i of a cell: colour 1 -
// i x (colour 1 - colour 2) / size per channel, truncated; rows at and beyond the size colour 2).
struct GlyphColours {
  uint32_t colour1 = 0xFFFFFF, colour2 = 0xFFFFFF, colour3 = 0;
  std::array<uint32_t, 256> palette{};
};
GlyphColours glyphColours(uint32_t colour1, uint32_t colour2, uint32_t colour3, int32_t size);

// The ratio table, computed once: R[a][b] = 255 x a / b (R[a][0] = a), truncated; indexed
// [a << 8 | b]. The alpha of a coverage over a texel's alpha is the image library's `over` table
// (image/composite.h), indexed [coverage << 8 | alpha].
struct GlyphBlendTables {
  std::array<uint16_t, 65536> ratio{};
};
const GlyphBlendTables& glyphBlendTables();

// Where a glyph goes: the target (pixels 0xAARRGGBB, `stride` pixels per row, width x height),
// and the cell's top-left inside it.
struct GlyphTarget {
  uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  int32_t cellX = 0, cellY = 0;
};

// Rasterises `glyph` into the target with the style and colours; the glyph's origin in the cell
// is column = left + bold + outline, row = baseline + bold + outline - top. Returns that origin
// (the caller reports a negative one).
struct GlyphOrigin {
  int32_t column = 0, row = 0;
};
GlyphOrigin rasteriseGlyph(const font::GlyphBitmap& glyph, int32_t baseline,
                           const GlyphStyle& style, const GlyphColours& colours,
                           const GlyphTarget& target);

}  // namespace tsumugi
