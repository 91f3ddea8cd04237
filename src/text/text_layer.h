// Text layers: the placed characters of one layer of text (the message window's main and ruby
// layers, the two sprite text layers), their cells, codes, reveal times and colours, the reveal
// counters and the pause points.
// Owns: the `TextLayer` record and the four process-wide layers. What is drawn for a character
// (its glyph texture and quad) belongs to the glyph layer that extends this one; this record
// alone keeps everything the text flow and the reveal read and write, so the message window runs
// on it headless and in tests.
// May include core/convert, platform, core/runtime, persist, core/lang, core/builtins, image,
// render, sprite and text.
//
// Decided here:
// - Characters beyond the capacity given to `create` are not placed (the caller's column still
//   advances); a negative capacity is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi {

inline constexpr uint32_t kCharShown = 0xFFFFFFFF;
inline constexpr uint32_t kCharHidden = 0x00FFFFFF;
// The full-width space as a character code (b1 x 256 + b2): placed as an empty cell, never drawn.
inline constexpr uint16_t kFullWidthSpace = 0x8140;

class TextLayer {
 public:
  virtual ~TextLayer() = default;

  // Stores the font, size and style, makes room for `capacity` characters (0: none) and empties
  // the layer. False (after the report) for a negative capacity.
  virtual bool create(std::string_view font, int32_t size, int32_t style, int32_t capacity);
  virtual void setFont(std::string_view font, int32_t size, int32_t style);
  virtual void setColors(uint32_t colour1, uint32_t colour2, uint32_t colour3);
  // Places the character with code b1 x 256 + b2 (a single-byte character is 0, byte) at cell
  // (x, y). Code 0 and the full-width space are not placed; 、 and 。 add the pause point
  // "index + 1" PointWait times.
  void setChar(int32_t x, int32_t y, uint8_t b1, uint8_t b2);
  // Draws every placed character again (after a font or colour change) and re-adds the pause
  // points of 、 and 。.
  virtual void resetChars();
  // Total, drawn count and first unrevealed to 0; no pause points.
  void clear();
  // Re-places every character at its cell plus (dx, dy).
  virtual void move(int32_t dx, int32_t dy);
  // The diffuse colour of every character from `index` to the end.
  void showFrom(int32_t index, uint32_t colour);
  // The fading reveal up to `count` at time `now` (256 ms per character).
  void fadeTo(int32_t count, uint32_t now);
  // The cell of the last placed character; false when none is placed.
  bool lastPosition(int32_t* x, int32_t* y) const;
  // Draws the first `drawn` characters (the glyph layer); nothing here.
  virtual void draw() {}
  virtual void release();

  // --- counters and state the text flow reads and writes ---
  int32_t total = 0;
  int32_t drawn = 0;
  int32_t firstUnrevealed = 0;
  int32_t fadeCursor = 0;
  std::vector<int32_t> pausePoints;
  std::vector<int32_t> rubyMap;  // ruby layer: the main character each ruby character belongs to
  int32_t windowX = 0, windowY = 0, extraX = 0, extraY = 0;
  int32_t moveX = 0, moveY = 0;

  // --- what was placed ---
  struct PlacedChar {
    int32_t x = 0, y = 0;
    uint16_t code = 0;
    uint32_t time = 0;
    uint32_t diffuse = kCharShown;
  };
  const std::vector<PlacedChar>& chars() const { return chars_; }
  int32_t capacity() const { return capacity_; }
  bool created() const { return created_; }  // by `create`, until `release`
  const std::string& fontName() const { return font_; }
  int32_t fontSize() const { return size_; }
  int32_t fontStyle() const { return style_; }
  uint32_t colour(int i) const { return colours_[i]; }

 protected:
  // Draws the glyph of slot `index` (already stored); false when it could not be drawn (the
  // character is then not counted). The glyph layer overrides it.
  virtual bool renderGlyph(int32_t index) { return true; }

  std::vector<PlacedChar> chars_;  // capacity_ slots; the first `total` are placed
  int32_t capacity_ = 0;
  bool created_ = false;
  std::string font_;
  int32_t size_ = 0;
  int32_t style_ = 0;
  uint32_t colours_[3] = {0xFFFFFF, 0xFFFFFF, 0x000000};

 private:
  void addPausePoints(int32_t index, uint16_t code);
};

// The four layers of the process.
enum class TextLayerId { Main = 0, Ruby = 1, SpriteFull = 2, SpriteHalf = 3 };
TextLayer& textLayer(TextLayerId id);
// Replaces a layer (the glyph layers, tests); null puts the plain record back.
void setTextLayer(TextLayerId id, TextLayer* layer);

}  // namespace tsumugi
