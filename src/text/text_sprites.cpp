/*
 * Runs the text sprite commands: `ssp_set` stores a display-scaled font and colours in `g_font`,
 * `ssp` copies them into a sprite slot and builds the slot's picture from the text, `ssp_reset`
 * rebuilds that picture from the text and font the slot kept, and `ssp_draw` writes text over a
 * copy of the sprite's back image. Every picture is rasterised by `textPicture` through the
 * SpriteFull glyph layer, which has its font and colours set again on each call. The module's
 * reset empties `g_font`, so `ssp` after a reset uses zero size and colours until `ssp_set` runs.
 */
#include "text/text_sprites.h"

#include <algorithm>
#include <string>

#include "core/convert/convert.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "image/composite.h"
#include "sprite/sprite_commands.h"
#include "text/fonts.h"
#include "text/glyph_layer.h"

namespace tsumugi {

namespace {

// The buffer size that a slot's font name is cut to through `sjis::cutToBufferSize`.
constexpr size_t kSlotFontNameSize = 40;

struct TextSpriteFont {
  std::string name;
  int32_t size = 0;
  int32_t style = 0;
  uint32_t colour1 = 0, colour2 = 0, colour3 = 0;
};
TextSpriteFont g_font;

// The width the glyph cells of `text` reach: the last drawn character's x plus the edge.
int32_t textWidth(std::string_view text, int32_t size, int32_t edge) {
  int64_t width = 0;
  forEachDrawnChar(text, [&](size_t offset, uint16_t) {
    // Only the last drawn character counts, because each call overwrites `width`: size 26, edge 30
    // and a last offset of 4 give 4 × 26 / 2 + 30 = 82; text with nothing drawn gives 0.
    width = static_cast<int64_t>(offset) * size / 2 + edge;
  });
  // The width is capped at 32768.
  return static_cast<int32_t>(std::min<int64_t>(width, 1 << 15));
}

// Makes the sprite's picture of `text` with the font fields of its slot.
bool makeTextSprite(int32_t sprite, std::string_view text, uint32_t flags) {
  const SpriteSlot& slot = *slotAt(sprite);
  // In fast forward no text is rasterised, and a 1×1 blank picture is placed instead.
  ImagePtr picture = fastForward() ? blankPicture(1, 1)
                                   : textPicture(text, slot.fontName, slot.fontSize, slot.fontStyle,
                                                 slot.textColor1, slot.textColor2, slot.textColor3);
  if (!picture) {
    reportSprite(sprite, TSU_SJIS(" 画像メモリを確保出来ませんでした"));
    return false;
  }
  return placePicture(sprite, std::move(picture), flags, 1, 1);
}

void sspSetCommand(HostApi& api) {
  const double s = displayScaleFactor();
  g_font.name = api.argStringLen(1);
  const int32_t size = api.argInt(2);
  // Size and style go through `displayScaledFont` with the display factor; the half sprite layer
  // gets half of the scaled size.
  const ScaledFont scaled = displayScaledFont(size, api.argInt(3), s);
  g_font.size = scaled.size;
  g_font.style = scaled.style;
  g_font.colour1 = static_cast<uint32_t>(api.argUInt(4));
  g_font.colour2 = static_cast<uint32_t>(api.argUInt(5));
  g_font.colour3 = static_cast<uint32_t>(api.argUInt(6));
  if (GlyphLayer* half = glyphLayer(TextLayerId::SpriteHalf))
    half->setFont(g_font.name, g_font.size / 2, g_font.style);
}

void sspCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  SpriteSlot* slot = checkedSlot(sprite);
  if (slot == nullptr) return;
  // Deleting and committing the dying sprite first keeps the new picture from being placed on the
  // old state.
  if (slot->dying) {  // a dying sprite that is made again starts afresh
    slot->state = kStateDelete;
    commitSprite(sprite);
  }
  const std::string_view text = api.argStringLen(2);
  // Text of 128 bytes or more leaves `file` as it was, and `ssp_reset` redraws from `file`.
  if (text.size() < 128) slot->file = std::string(text);
  slot->fontName = std::string(sjis::cutToBufferSize(g_font.name, kSlotFontNameSize));
  // The size is at least 1 here, so a `fontSize` of 0 tells `ssp_reset` that `ssp` never ran on
  // the slot.
  slot->fontSize = std::max(g_font.size, 1);
  slot->fontStyle = g_font.style;
  slot->textColor1 = g_font.colour1;
  slot->textColor2 = g_font.colour2;
  slot->textColor3 = g_font.colour3;
  // The picture shows the whole text even when the slot keeps only a short one.
  if (makeTextSprite(sprite, text, static_cast<uint32_t>(api.argUInt(3))))
    slot->source = SpriteSource::Picture;
}

void sspResetCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  SpriteSlot* slot = checkedSlot(sprite);
  if (slot == nullptr || fastForward() || slot->fontSize == 0) return;
  const SpriteImage* image = backImage(sprite);
  // The flags come from the back image, then the front image, and are 0 when neither exists.
  if (image == nullptr) image = frontImage(sprite);
  makeTextSprite(sprite, slot->file, image != nullptr ? image->flags : 0);
}

void sspDrawCommand(HostApi& api) {
  const int32_t sprite = api.argInt(1);
  if (checkedSlot(sprite) == nullptr) return;
  SpriteImage* image = backImage(sprite);
  if (image == nullptr || !image->pixels) {
    reportSprite(sprite, noImageMessage());
    return;
  }
  const std::string_view text = api.argStringLen(2);
  ImagePtr scratch = textPicture(text, g_font.name, std::max(g_font.size, 1), g_font.style,
                                 g_font.colour1, g_font.colour2, g_font.colour3);
  if (!scratch) {
    errorc(TSU_SJIS("画像メモリを確保出来ませんでした"));
    return;
  }
  // The text is blended into a new 32-bit copy, so the current pixels stay in place if any later
  // step fails.
  ImageRecord* copy = createImage(image->pixels->width, image->pixels->height, 32);
  if (copy == nullptr) {
    errorc(TSU_SJIS("画像メモリを確保出来ませんでした"));
    return;
  }
  std::copy_n(image->pixels->pixels, copy->pixelCount, copy->pixels);
  // The text is placed at arguments 3 and 4 with a strength of 256.
  blendImage(&copy, scratch.get(), 1, api.argInt(3), api.argInt(4), 256, 0);
  ImagePtr blended(copy);
  // The copy replaces the pixels only when the textures refill; otherwise `blended` frees it.
  if (refillTextures(*image, *blended)) image->pixels = std::move(blended);
}

constexpr CommandEntry kTextSpriteCommands[] = {
    hostCommand("ssp_set", "svvvvv", sspSetCommand),
    hostCommand("ssp", "vsv", sspCommand),
    hostCommand("ssp_reset", "v", sspResetCommand),
    hostCommand("ssp_draw", "vsvv", sspDrawCommand),
};

void resetTextSprites() {
  g_font = TextSpriteFont{};
}

}  // namespace

ImagePtr textPicture(std::string_view text, std::string_view font, int32_t size, int32_t style,
                     uint32_t colour1, uint32_t colour2, uint32_t colour3) {
  GlyphLayer* layer = glyphLayer(TextLayerId::SpriteFull);
  if (layer == nullptr) return blankPicture(1, 1);
  layer->setFont(font, size, style);
  layer->setColors(colour1, colour2, colour3);
  const int32_t edge = layer->edge();
  const int32_t width = textWidth(text, size, edge);
  // The picture is as tall as the edge, and 1×1 when no character is drawn.
  ImagePtr picture = blankPicture(width, width == 0 ? 1 : edge);
  if (picture && width > 0)
    layer->rasteriseString(text, picture->pixels, picture->width, picture->height);
  return picture;
}

const EngineModule kTextSpriteModule{
    .name = "text sprites", .commands = kTextSpriteCommands, .reset = resetTextSprites};

}  // namespace tsumugi
