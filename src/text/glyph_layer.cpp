/*
 * Implements GlyphLayer, the TextLayer that turns placed characters into textured quads. create
 * and setFont derive the style fields, gradient palette, texture edge and face from the base
 * layer's font, size, style and colours. renderGlyph runs for each placed character: it positions
 * that slot's quad and, once a device exists, rasterises the glyph into the slot's texture through
 * rasteriseCode. draw applies the screen quake offset, sets point sampling and alpha blending, and
 * draws the first `drawn` slots that have textures. installGlyphLayers swaps these layers in for
 * the four text layers and out again.
 */
#include "text/glyph_layer.h"

#include <algorithm>
#include <cmath>

#include "core/convert/convert.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "persist/settings.h"
#include "render/renderer.h"
#include "render/textures.h"
#include "sprite/sprite_table.h"
#include "text/fonts.h"

namespace tsumugi {

namespace {

// One entry per text layer id 0-3. The objects are kept after installGlyphLayers(false), so a
// later install reuses them.
std::unique_ptr<GlyphLayer> g_glyphLayers[4];

}  // namespace

void GlyphLayer::deriveStyle() {
  style_fields_ = glyphStyle(style_);
}

void GlyphLayer::loadFace() {
  // Boldness is read from the derived style fields, so deriveStyle must run before this.
  face_ = openFont(font_, size_, style_fields_.bold != 0);
  // The name is recorded so setFont can tell whether the face has to be reopened or only resized.
  faceName_ = font_;
  // The baseline is 0 when no face opened; rasteriseCode then refuses every glyph.
  baseline_ = face_ ? face_->baseline() : 0;
}

bool GlyphLayer::create(std::string_view font, int32_t size, int32_t style, int32_t capacity) {
  // When the base create fails, nothing in this layer changes.
  if (!TextLayer::create(font, size, style, capacity)) return false;
  releaseTextures();
  deriveStyle();
  // The palette is built from the colours and size the base create has just stored.
  glyphColours_ = glyphColours(colours_[0], colours_[1], colours_[2], size_);
  // This reads the bold field, hence the deriveStyle first. For example, size 24 bold needs 24 + 1
  // + 4 = 29, so the edge is 32.
  edge_ = textureEdge(size_, style_fields_.bold);
  edgeTooLarge_ = false;
  loadFace();
  // Each capacity slot gets one empty texture and one quad. renderGlyph creates the texture on the
  // slot's first character.
  const auto n = static_cast<size_t>(capacity);
  textures_.assign(n, {});
  vertices_.assign(n, {});
  return true;
}

void GlyphLayer::setFont(std::string_view font, int32_t size, int32_t style) {
  // The old size and boldness are captured before the base call overwrites them, to decide below
  // whether the textures still fit.
  const int32_t oldSize = size_, oldBold = style_fields_.bold;
  TextLayer::setFont(font, size, style);
  deriveStyle();
  glyphColours_ = glyphColours(colours_[0], colours_[1], colours_[2], size_);
  // The existing textures hold glyphs at the old edge, so they are emptied for renderGlyph to
  // recreate. The too-large flag is cleared so the new edge is checked and reported again.
  if (size_ != oldSize || style_fields_.bold != oldBold) {
    releaseTextures();
    edge_ = textureEdge(size_, style_fields_.bold);
    edgeTooLarge_ = false;
  }
  // A different name, or no face, reopens the face, and opening also sets the size. The same name
  // only resizes the existing face.
  if (font_ != faceName_ || !face_) {
    loadFace();
    return;
  }
  // If resizing fails, face_ becomes null and the baseline keeps its old value. The next setFont
  // then reopens the face because face_ is null.
  face_ = sizedFace(std::move(face_), font_, size_);
  if (face_) baseline_ = face_->baseline();
}

void GlyphLayer::setColors(uint32_t colour1, uint32_t colour2, uint32_t colour3) {
  TextLayer::setColors(colour1, colour2, colour3);
  // The palette follows the new colours at the current size.
  glyphColours_ = glyphColours(colour1, colour2, colour3, size_);
}

void GlyphLayer::releaseTextures() {
  // The slots stay allocated. Each one becomes an empty reference, so renderGlyph makes a new
  // texture for it.
  for (auto& t : textures_) t = {};
}

gfx::Texture* GlyphLayer::texture(int32_t slot) const {
  // Any slot outside the current capacity gives null.
  if (slot < 0 || static_cast<size_t>(slot) >= textures_.size()) return nullptr;
  return textures_[static_cast<size_t>(slot)].get();
}

const std::array<GlyphVertex, 4>* GlyphLayer::quad(int32_t slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= vertices_.size()) return nullptr;
  return &vertices_[static_cast<size_t>(slot)];
}

bool GlyphLayer::rasteriseCode(uint16_t code, const GlyphTarget& target) {
  if (!face_) return false;
  const int32_t strength = style_fields_.bold ? kBoldStrength : 0;
  // The high byte is the lead byte and the low byte the trail byte. A one-byte character has a
  // high byte of 0.
  const uint32_t unicode =
      cp932ToUnicode(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
  // bitmap_ is reused from call to call. A glyph that fails to render leaves its cell untouched.
  if (!face_->renderGlyph(unicode, strength, style_fields_.antiAlias != 0, &bitmap_)) return false;
  const GlyphOrigin origin =
      rasteriseGlyph(bitmap_, baseline_, style_fields_, glyphColours_, target);
  // A negative origin is reported, but the glyph is still drawn; rasteriseGlyph drops its
  // off-target pixels one by one.
  if (origin.column < 0 || origin.row < 0) errord(itos10(origin.column) + "," + itos10(origin.row));
  return true;
}

void GlyphLayer::rasteriseString(std::string_view text, uint32_t* pixels, int32_t width,
                                 int32_t height) {
  // Cells advance half the size per byte. For example, at size 24 the character at byte offset 3
  // starts at x 36. The product is formed in 64 bits before it is narrowed.
  forEachDrawnChar(text, [&](size_t offset, uint16_t code) {
    const GlyphTarget target{
        .pixels = pixels,
        .width = width,
        .height = height,
        .stride = width,
        .cellX = static_cast<int32_t>(static_cast<int64_t>(offset) * size_ / 2),
        .cellY = 0};
    // A character whose glyph fails is simply left blank in the picture.
    rasteriseCode(code, target);
  });
}

void GlyphLayer::placeQuad(int32_t index, double s) {
  const auto i = static_cast<size_t>(index);
  if (i >= vertices_.size()) return;
  const PlacedChar& c = chars_[i];
  // The inset takes back the bold and outline widths that rasteriseGlyph adds to the glyph origin,
  // plus half a pixel. For example, outline 1 and bold 1 give an inset of 2.5.
  const float inset = 0.5f + static_cast<float>(style_fields_.outline + style_fields_.bold);
  // The layer position is scaled and rounded half up. For example, a sum of 101 at scale 1.5 gives
  // floor(151.5 + 0.5) = 152, from which the inset is subtracted.
  const float left =
      static_cast<float>(std::floor(s * (c.x + moveX + windowX + extraX) + 0.5)) - inset;
  const float top =
      static_cast<float>(std::floor(s * (c.y + moveY + windowY + extraY) + 0.5)) - inset;
  // The quad spans the full edge E and u, v run from 0 to 1, so each texel covers one screen
  // pixel.
  const float e = static_cast<float>(edge_);
  auto& q = vertices_[i];
  // The vertex order is top-left, top-right, bottom-left, bottom-right, which is the order the
  // two-triangle strip in draw needs.
  q[0] = {left, top, 0, 1, c.diffuse, 0, 0};
  q[1] = {left + e, top, 0, 1, c.diffuse, 1, 0};
  q[2] = {left, top + e, 0, 1, c.diffuse, 0, 1};
  q[3] = {left + e, top + e, 0, 1, c.diffuse, 1, 1};
}

bool GlyphLayer::renderGlyph(int32_t index) {
  const auto i = static_cast<size_t>(index);
  // The quad is placed even without a device, so characters keep their positions until textures
  // can be made.
  placeQuad(index, displayScaleFactor());
  gfx::Device* d = device();
  // Returning true here is not a failure: the character counts as placed, and its texture comes
  // later.
  if (d == nullptr || i >= textures_.size()) return true;  // placed; drawn once a device exists
  const int32_t maxEdge = renderer().maxTextureWidth;
  // A maximum of 0 or less means no limit. The report is made once; create or a change of size or
  // boldness in setFont clears the flag.
  if (maxEdge > 0 && edge_ > maxEdge) {
    if (!edgeTooLarge_) errord("CString::SetFont " + itos10(edge_));
    edgeTooLarge_ = true;
    return true;
  }
  gfx::Ref<gfx::Texture>& texture = textures_[i];
  if (!texture) {
    // The texture is created on the slot's first use and kept for later characters in the same
    // slot.
    texture = createTexture(edge_, edge_, 1);
    if (!texture) return false;
  }
  // The glyph is rasterised while the texture is locked, then written row by row in the
  // texture's format.
  return writeTextTexture(texture.get(), "SetChar", [&](uint8_t* rows, int32_t pitch) {
    const size_t pixels = static_cast<size_t>(edge_) * static_cast<size_t>(edge_);
    // The scratch picture is zeroed so uncovered pixels stay fully transparent, and so the
    // rasteriser's alpha blending starts from empty texels.
    scratch_.assign(pixels, 0);
    rasteriseCode(chars_[i].code,
                  {.pixels = scratch_.data(), .width = edge_, .height = edge_, .stride = edge_});
    gfx::SurfaceDesc desc;
    texture->getLevelDesc(0, &desc);
    // 16-bit A4R4G4B4 textures get each row converted. Any other format receives the 32-bit row
    // bytes unchanged.
    const RowConverter convert =
        desc.format == gfx::Format::A4R4G4B4 ? convertRowToA4R4G4B4 : copyRow;
    // A source row is edge_ 32-bit pixels. Destination rows advance by the texture's pitch, which
    // may be larger.
    const size_t rowBytes = static_cast<size_t>(edge_) * 4;
    for (int32_t y = 0; y < edge_; ++y) {
      const uint32_t* src = scratch_.data() + static_cast<size_t>(y) * static_cast<size_t>(edge_);
      convert(reinterpret_cast<const uint8_t*>(src), rows + static_cast<ptrdiff_t>(y) * pitch,
              rowBytes);
    }
  });
}

void GlyphLayer::move(int32_t dx, int32_t dy) {
  TextLayer::move(dx, dy);
  const double s = displayScaleFactor();
  // moveX and moveY enter every quad's position, so every placed slot up to total is placed again.
  for (int32_t i = 0; i < total; ++i) placeQuad(i, s);
}

void GlyphLayer::draw() {
  gfx::Device* d = device();
  if (d == nullptr) return;
  // The screen quake moves the text when it applies to the window layer and effects run.
  const SpriteTable& table = spriteTable();
  int32_t qx = 0, qy = 0;
  // Bit 1 of the quake targets selects the text. A nonzero EffectSkip keeps the text still.
  if ((table.screenQuakeTargets & 2) != 0 && settings().EffectSkip == 0) {
    qx = static_cast<int32_t>(table.screenQuakeX);
    qy = static_cast<int32_t>(table.screenQuakeY);
  }
  // move re-places every quad, so it runs only when the offset changes. When the quake stops, the
  // offset returns to 0 and the text moves back.
  if (qx != moveX || qy != moveY) move(qx, qy);
  using gfx::RenderState;
  using gfx::SamplerState;
  d->setPixelShader(nullptr);
  // Point filtering keeps glyph texels sharp, since each texel maps to one pixel.
  d->setSamplerState(0, SamplerState::MinFilter, gfx::kFilterPoint);
  d->setSamplerState(0, SamplerState::MagFilter, gfx::kFilterPoint);
  d->setSamplerState(0, SamplerState::MipFilter, gfx::kFilterNone);
  // Blending is source alpha over the inverse source alpha, so the glyph's alpha from
  // rasteriseGlyph decides its coverage.
  d->setRenderState(RenderState::AlphaBlendEnable, 1);
  d->setRenderState(RenderState::SeparateAlphaBlendEnable, 0);
  d->setRenderState(RenderState::BlendOp, gfx::kBlendOpAdd);
  d->setRenderState(RenderState::SrcBlend, gfx::kBlendSrcAlpha);
  d->setRenderState(RenderState::DestBlend, gfx::kBlendInvSrcAlpha);
  // Stage 1 is disabled and unbound, so only texture 0 and the vertex colour contribute.
  d->setTextureStageState(1, gfx::StageState::ColorOp, gfx::kTopDisable);
  d->setTextureStageState(1, gfx::StageState::AlphaOp, gfx::kTopDisable);
  d->setTexture(1, nullptr);
  d->setFvf(kGlyphFvf);
  // Only revealed characters are drawn, and never more than are placed.
  const int32_t count = std::min<int32_t>(drawn, total);
  for (int32_t i = 0; i < count; ++i) {
    const auto s = static_cast<size_t>(i);
    if (s >= textures_.size() || !textures_[s]) continue;
    auto& q = vertices_[s];
    // The diffuse colour is copied each frame because revealing and fading change a character's
    // colour after its quad was placed.
    for (GlyphVertex& v : q) v.diffuse = chars_[s].diffuse;
    d->setTexture(0, textures_[s].get());
    d->drawPrimitiveUp(gfx::Primitive::TriangleStrip, 2, q.data(), sizeof(GlyphVertex));
  }
  // Texture 0 is unbound after the loop so the last glyph texture does not stay bound.
  d->setTexture(0, nullptr);
}

void GlyphLayer::release() {
  // Unlike releaseTextures, this drops the slots themselves, so create has to run again before any
  // character is placed.
  textures_.clear();
  vertices_.clear();
  scratch_.clear();
  face_.reset();
  faceName_.clear();
  // The base layer is released last, after this layer's own resources.
  TextLayer::release();
}

void installGlyphLayers(bool on) {
  for (int i = 0; i < 4; ++i) {
    const auto id = static_cast<TextLayerId>(i);
    // Each layer is created on the first install. With false, the layer is released but the object
    // is kept.
    if (on && !g_glyphLayers[i]) g_glyphLayers[i] = std::make_unique<GlyphLayer>();
    if (!on && g_glyphLayers[i]) g_glyphLayers[i]->release();
    // Null hands the id back to its plain record.
    setTextLayer(id, on ? g_glyphLayers[i].get() : nullptr);
  }
}

GlyphLayer* glyphLayer(TextLayerId id) {
  // Null when the installed layer for the id is not a GlyphLayer.
  return dynamic_cast<GlyphLayer*>(&textLayer(id));
}

}  // namespace tsumugi
