/*
 * Turns one coverage bitmap into 0xAARRGGBB pixels with the text styles. glyphStyle unpacks the
 * style bits, textureEdge picks the power-of-two cell size, glyphColours builds the 256-row
 * gradient palette, and glyphBlendTables builds the ratio table once. rasteriseGlyph uses all of
 * them in two passes: first it spreads an underlay in colour 3 for shadow and outline, then it
 * lays the fill over that underlay. In anti-aliased mode the fill pass combines partial coverage
 * with the alpha the underlay left in each texel, so the passes depend on this order.
 */
#include "text/glyph_raster.h"

#include <algorithm>

#include "image/composite.h"

namespace tsumugi {

namespace {

int32_t channel(uint32_t colour, int shift) {
  return static_cast<int32_t>(colour >> shift & 0xFF);
}

uint32_t rgb(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// colour 3 + (F - colour 3) x w / 256 per channel (the division truncates toward zero).
uint32_t mix(uint32_t fill, uint32_t under, int32_t w) {
  int32_t out[3];
  for (int i = 0; i < 3; ++i) {
    const int shift = 16 - 8 * i;
    const int32_t u = channel(under, shift);
    // Example: fill 200, under 0 and w 128 give 100. A negative difference truncates toward zero:
    // fill 0, under 200 and w 1 give 200.
    out[i] = u + (channel(fill, shift) - u) * w / 256;
  }
  return rgb(out[0], out[1], out[2]);
}

}  // namespace

GlyphStyle glyphStyle(int32_t style) {
  GlyphStyle s;
  // Bit 5 matters only together with bit 2: style 36 gives outline 2, while style 32 gives outline
  // 0.
  s.bold = style & 1;
  s.shadow = (style >> 1) & 1;
  s.outline = (style & 4) ? ((style & 32) ? 2 : 1) : 0;
  s.gradient = (style >> 3) & 1;
  s.antiAlias = (style >> 4) & 1;
  return s;
}

int32_t textureEdge(int32_t size, int32_t bold) {
  // The sum is done in 64 bits so large sizes cannot overflow. For example, size 24 without bold
  // needs 28 and gets 32; size 28 bold needs 33 and gets 64. The edge is capped at 2^30.
  const int64_t need = int64_t{size} + bold + 4;
  int64_t e = 1;
  while (e < need) e <<= 1;
  return static_cast<int32_t>(std::min<int64_t>(e, int64_t{1} << 30));
}

GlyphColours glyphColours(uint32_t colour1, uint32_t colour2, uint32_t colour3, int32_t size) {
  GlyphColours c;
  // The top byte is masked off so the rasteriser can OR in its own alpha.
  c.colour1 = colour1 & 0xFFFFFF;
  c.colour2 = colour2 & 0xFFFFFF;
  c.colour3 = colour3 & 0xFFFFFF;
  for (int32_t row = 0; row < 256; ++row) {
    // Rows at or past the size keep colour 2. This also keeps a size of 0 or less from reaching
    // the division.
    if (row >= size) {
      c.palette[static_cast<size_t>(row)] = c.colour2;
      continue;
    }
    int32_t out[3];
    for (int i = 0; i < 3; ++i) {
      const int shift = 16 - 8 * i;
      const int32_t top = channel(c.colour1, shift);
      // Example: channels 255 and 0 at size 24, row 12, give 255 - 3060 / 24 = 255 - 127 = 128.
      out[i] = top - row * (top - channel(c.colour2, shift)) / size;
    }
    c.palette[static_cast<size_t>(row)] = rgb(out[0], out[1], out[2]);
  }
  return c;
}

const GlyphBlendTables& glyphBlendTables() {
  // The table is built on the first call and shared afterwards.
  static const GlyphBlendTables tables = [] {
    GlyphBlendTables t;
    for (int32_t a = 0; a < 256; ++a) {
      for (int32_t b = 0; b < 256; ++b) {
        const size_t i = static_cast<size_t>(a << 8 | b);
        // The value is a scaled to the 0-255 range of b. For example, a 100 and b 200 give 127. b
        // = 0 keeps a itself and so avoids dividing by zero.
        t.ratio[i] = static_cast<uint16_t>(b == 0 ? a : 255 * a / b);
      }
    }
    return t;
  }();
  return tables;
}

GlyphOrigin rasteriseGlyph(const font::GlyphBitmap& glyph, int32_t baseline,
                           const GlyphStyle& style, const GlyphColours& colours,
                           const GlyphTarget& target) {
  const int32_t b = style.bold, o = style.outline;
  // Bold and outline push the glyph right and down, leaving room for the underlay's spread to the
  // left and top. Example: left 1, top 20, baseline 22, bold 1 and outline 1 give column 3 and row
  // 4.
  const GlyphOrigin origin{glyph.left + b + o, baseline + b + o - glyph.top};
  const int32_t x0 = target.cellX + origin.column, y0 = target.cellY + origin.row;
  const GlyphBlendTables& tables = glyphBlendTables();
  // The alpha of the coverage over the texel's alpha: [coverage << 8 | alpha].
  const uint8_t* over = blendTables().over;
  const bool aa = style.antiAlias != 0;
  const uint32_t under = colours.colour3;

  // Off-target pixels give null and are skipped, which drops them one by one.
  auto texel = [&](int32_t x, int32_t y) -> uint32_t* {
    if (x < 0 || y < 0 || x >= target.width || y >= target.height) return nullptr;
    return target.pixels + static_cast<ptrdiff_t>(y) * target.stride + x;
  };
  auto coverageAt = [&](int32_t gx, int32_t gy) {
    return glyph.coverage[static_cast<size_t>(gy) * static_cast<size_t>(glyph.width) +
                          static_cast<size_t>(gx)];
  };

  // The underlay: the neighbourhood each covered pixel spreads over.
  int32_t from = 0, to = -1;
  // An outline o spreads over the square from -o to o + shadow; outline 1 with shadow gives -1 to
  // 2. A shadow alone covers offsets 1 to 2, a 2 x 2 block down and to the right.
  if (o > 0) {
    from = -o;
    to = o + style.shadow;
  } else if (style.shadow) {
    from = 1;
    to = 2;
  }
  if (to >= from) {
    for (int32_t gy = 0; gy < glyph.rows; ++gy) {
      for (int32_t gx = 0; gx < glyph.width; ++gx) {
        const uint8_t c = coverageAt(gx, gy);
        // Monochrome glyphs count only fully covered pixels, in this pass and the next.
        if (c == 0 || (!aa && c != 255)) continue;
        for (int32_t dy = from; dy <= to; ++dy) {
          for (int32_t dx = from; dx <= to; ++dx) {
            uint32_t* t = texel(x0 + gx + dx, y0 + gy + dy);
            if (t == nullptr) continue;
            // Anti-aliased underlays build up alpha through `over` while the colour stays colour
            // 3. Monochrome underlays are opaque.
            const uint32_t a = aa ? over[c << 8 | *t >> 24] : 255;
            *t = a << 24 | under;
          }
        }
      }
    }
  }

  // The fill.
  const bool graded = style.gradient != 0 && colours.colour1 != colours.colour2;
  for (int32_t gy = 0; gy < glyph.rows; ++gy) {
    // The palette row is the glyph's row in the cell, so the gradient runs over the cell height
    // rather than the glyph's own height.
    const int32_t row = std::clamp(origin.row + gy, 0, 255);
    const uint32_t fill = graded ? colours.palette[static_cast<size_t>(row)] : colours.colour1;
    for (int32_t gx = 0; gx < glyph.width; ++gx) {
      const uint32_t c = coverageAt(gx, gy);
      if (c == 0) continue;
      uint32_t* t = texel(x0 + gx, y0 + gy);
      if (t == nullptr) continue;
      // Full coverage replaces whatever lies underneath with opaque fill.
      if (!aa || c == 255) {
        if (!aa && c != 255) continue;
        *t = 0xFF000000u | fill;
        continue;
      }
      const uint32_t a = *t >> 24;
      // Nothing underneath: coverage becomes the alpha of the plain fill. An opaque underlay: the
      // colour mixes fill over colour 3 by coverage. Otherwise the combined alpha comes from
      // `over`, and w is the fill's share of it; for example, c 128 over an alpha of 192 gives w =
      // 255 x 128 / 192 = 170.
      if (a == 0) {
        *t = c << 24 | fill;
      } else if (a == 255) {
        *t = 0xFF000000u | mix(fill, under, static_cast<int32_t>(c));
      } else {
        const uint32_t alpha = over[c << 8 | a];
        const int32_t w = tables.ratio[c << 8 | alpha];
        *t = alpha << 24 | mix(fill, under, w);
      }
    }
  }
  return origin;
}

}  // namespace tsumugi
