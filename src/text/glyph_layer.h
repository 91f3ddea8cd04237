// The glyph layer: a text layer that draws. Each placed character gets its glyph rasterised
// into an E x E managed texture of its slot and a quad of four pre-transformed vertices; the
// frame draws the first `drawn` quads with point sampling and alpha blending.
// Owns: `GlyphLayer` (the face, the style fields, the colours and palette, the slot textures and
// vertex blocks) and the rasterising of a Shift-JIS string into a 32-bit picture (the sprite
// text layers).
// May include what text may.
//
// Decided here:
// - Without a device (before `screen`) characters are placed and counted but get no texture;
//   `resetMess` after `screen` draws them.
// - A texture edge past the device's largest texture is reported ("CString::SetFont <E>") and
//   no glyph texture is made until the size changes.
// - A negative glyph origin is reported as "column,row" and the glyph is drawn clipped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "platform/font.h"
#include "platform/gfx.h"
#include "text/glyph_raster.h"
#include "text/text_layer.h"

namespace tsumugi {

// One pre-transformed vertex (28 bytes): XYZRHW | DIFFUSE | TEX1.
struct GlyphVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(GlyphVertex) == 28);
inline constexpr uint32_t kGlyphFvf = gfx::kFvfXyzRhw | gfx::kFvfDiffuse | gfx::kFvfTex1;

class GlyphLayer : public TextLayer {
 public:
  bool create(std::string_view font, int32_t size, int32_t style, int32_t capacity) override;
  void setFont(std::string_view font, int32_t size, int32_t style) override;
  void setColors(uint32_t colour1, uint32_t colour2, uint32_t colour3) override;
  void move(int32_t dx, int32_t dy) override;
  void draw() override;
  void release() override;

  // Rasterises the glyph of `code` (b1 x 256 + b2) into an E x E cell of `target` with the
  // layer's face, style and colours. False when the layer has no face or FreeType failed.
  bool rasteriseCode(uint16_t code, const GlyphTarget& target);
  // The sprite text layers: every character of the Shift-JIS string but spaces and full-width
  // spaces, at x = byte index x size / 2 of a `width` x `height` picture (0xAARRGGBB).
  void rasteriseString(std::string_view text, uint32_t* pixels, int32_t width, int32_t height);

  int32_t edge() const { return edge_; }
  int32_t baseline() const { return baseline_; }
  const font::Face* face() const { return face_.get(); }
  const GlyphStyle& style() const { return style_fields_; }
  gfx::Texture* texture(int32_t slot) const;
  const std::array<GlyphVertex, 4>* quad(int32_t slot) const;
  // Drops every glyph texture (size or bold changes, the renderer's release).
  void releaseTextures();

 protected:
  bool renderGlyph(int32_t index) override;

 private:
  void deriveStyle();
  void loadFace();
  // Places the quad of slot `index` at display scale `s`.
  void placeQuad(int32_t index, double s);

  std::unique_ptr<font::Face> face_;
  std::string faceName_;  // the name the face was opened for
  GlyphStyle style_fields_;
  GlyphColours glyphColours_;
  int32_t edge_ = 0;
  int32_t baseline_ = 0;
  bool edgeTooLarge_ = false;
  std::vector<gfx::Ref<gfx::Texture>> textures_;
  std::vector<std::array<GlyphVertex, 4>> vertices_;
  std::vector<uint32_t> scratch_;
  font::GlyphBitmap bitmap_;  // the last glyph FreeType rendered (its buffer is reused)
};

// Calls visit(offset, code) for every character of the Shift-JIS `text` that gets a glyph (all but
// spaces and full-width spaces), with its byte offset and its code (b1 x 256 + b2, or the byte).
template <typename Visit>
void forEachDrawnChar(std::string_view text, Visit&& visit) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = sjis::charLength(text, i);
    const uint16_t code = n == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(text[i]) << 8 |
                                                         static_cast<uint8_t>(text[i + 1]))
                                 : static_cast<uint8_t>(text[i]);
    if (code != 0x20 && code != kFullWidthSpace) visit(i, code);
    i += n;
  }
}

// Installs glyph layers as the four text layers (the text module's start-up) or, with false,
// puts the plain records back.
void installGlyphLayers(bool on);
GlyphLayer* glyphLayer(TextLayerId id);  // null when the layer is the plain record

}  // namespace tsumugi
