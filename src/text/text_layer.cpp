/*
 * Keeps the placed characters of one text layer in a fixed array of slots, and hands out the four
 * layers of the process. `create` sizes the slots and resets every counter; `setChar` fills the
 * next free slot, adds pause points after 、 and 。, and counts the character only when
 * `renderGlyph` succeeds. `fadeTo` raises the drawn count and brings each character from
 * transparent to shown over 256 ms. `textLayer` makes a plain record on first use unless
 * `setTextLayer` has put another one in its place.
 */
#include "text/text_layer.h"

#include <algorithm>
#include <memory>

#include "core/runtime/error.h"
#include "persist/settings.h"

namespace tsumugi {

namespace {

constexpr uint16_t kComma = 0x8141;   // 、
constexpr uint16_t kPeriod = 0x8142;  // 。

// `g_plain` owns the fallback records; `g_layers` points at the active layer, which may be a glyph
// layer owned elsewhere, and null there makes `textLayer` fall back to `g_plain`.
std::unique_ptr<TextLayer> g_plain[4];
TextLayer* g_layers[4] = {};

}  // namespace

bool TextLayer::create(std::string_view font, int32_t size, int32_t style, int32_t capacity) {
  if (capacity < 0) {
    errord("CString::Create pX " + std::string(font));  // nothing can be allocated
    return false;
  }
  font_ = font;
  size_ = size;
  style_ = style;
  colours_[0] = 0xFFFFFF;
  colours_[1] = 0xFFFFFF;
  colours_[2] = 0x000000;
  capacity_ = capacity;
  created_ = true;
  // All `capacity` slots exist up front, so `setChar` writes by index without growing the vector,
  // and `total` says how many are in use.
  chars_.assign(static_cast<size_t>(capacity), PlacedChar{});
  total = drawn = firstUnrevealed = fadeCursor = 0;
  pausePoints.clear();
  rubyMap.clear();
  return true;
}

void TextLayer::setFont(std::string_view font, int32_t size, int32_t style) {
  font_ = font;
  size_ = size;
  style_ = style;
}

void TextLayer::setColors(uint32_t colour1, uint32_t colour2, uint32_t colour3) {
  colours_[0] = colour1;
  colours_[1] = colour2;
  colours_[2] = colour3;
}

void TextLayer::addPausePoints(int32_t index, uint16_t code) {
  if (code != kComma && code != kPeriod) return;
  // With PointWait 2, a 、 at index 4 pushes 5 twice; with PointWait 0 nothing is pushed.
  for (int32_t i = 0; i < settings().PointWait; ++i) pausePoints.push_back(index + 1);
}

void TextLayer::setChar(int32_t x, int32_t y, uint8_t b1, uint8_t b2) {
  const uint16_t code = static_cast<uint16_t>(b1 << 8 | b2);
  // A refused character leaves `total` unchanged, so it takes no slot and the next call writes the
  // same index.
  if (code == 0 || code == kFullWidthSpace || total >= capacity_) return;
  PlacedChar& c = chars_[static_cast<size_t>(total)];
  c.code = code;
  addPausePoints(total, code);
  c.x = x;
  c.y = y;
  c.diffuse = kCharShown;
  if (!renderGlyph(total)) return;
  ++total;
}

void TextLayer::resetChars() {
  pausePoints.clear();
  // The pause points are rebuilt in character order, in the same way `setChar` first added them.
  for (int32_t i = 0; i < total; ++i) {
    renderGlyph(i);
    addPausePoints(i, chars_[static_cast<size_t>(i)].code);
  }
  move(0, 0);
}

void TextLayer::clear() {
  total = drawn = firstUnrevealed = 0;
  pausePoints.clear();
}

void TextLayer::move(int32_t dx, int32_t dy) {
  moveX = dx;
  moveY = dy;
}

void TextLayer::showFrom(int32_t index, uint32_t colour) {
  for (int32_t i = std::max(index, 0); i < total; ++i)
    chars_[static_cast<size_t>(i)].diffuse = colour;
}

void TextLayer::fadeTo(int32_t count, uint32_t now) {
  // Characters from `drawn` up to `count` get `now` as their start time, and `drawn` never
  // shrinks: with drawn 3 and count 5, characters 3 and 4 are stamped and drawn becomes 5.
  count = std::clamp(count, 0, total);
  for (int32_t i = std::max(drawn, 0); i < count; ++i) chars_[static_cast<size_t>(i)].time = now;
  drawn = std::max(drawn, count);
  // `fadeCursor` moves only across an unbroken run of finished characters, so later calls skip
  // that run.
  for (int32_t i = std::max(fadeCursor, 0); i < drawn; ++i) {
    PlacedChar& c = chars_[static_cast<size_t>(i)];
    const uint32_t elapsed = now - c.time;
    if (elapsed >= 256) {
      c.diffuse = kCharShown;
      if (i == fadeCursor) ++fadeCursor;
    } else {
      // The elapsed time becomes the alpha byte over white: at 128 ms the diffuse is 0x80FFFFFF.
      c.diffuse = elapsed << 24 | 0xFFFFFF;
    }
  }
}

bool TextLayer::lastPosition(int32_t* x, int32_t* y) const {
  if (total <= 0) return false;
  const PlacedChar& c = chars_[static_cast<size_t>(total - 1)];
  *x = c.x;
  *y = c.y;
  return true;
}

void TextLayer::release() {
  chars_.clear();
  capacity_ = 0;
  created_ = false;
  total = drawn = firstUnrevealed = fadeCursor = 0;
  pausePoints.clear();
  rubyMap.clear();
}

TextLayer& textLayer(TextLayerId id) {
  const auto i = static_cast<size_t>(id);
  if (g_layers[i] == nullptr) {
    if (!g_plain[i]) g_plain[i] = std::make_unique<TextLayer>();
    g_layers[i] = g_plain[i].get();
  }
  return *g_layers[i];
}

void setTextLayer(TextLayerId id, TextLayer* layer) {
  g_layers[static_cast<size_t>(id)] = layer;
}

}  // namespace tsumugi
