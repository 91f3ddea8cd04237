// The message window: its layout state, the flow of the current message, the hand-off of a text
// line (layout into the main text layer, the wait markers, inline commands, the message log
// text), the reveal, and the message commands.
// Owns: `MessageLayout`, `MessageFlow`, the mode-state record the auto and skip modes share with
// it, and the seam to what joins the text flow later (ruby, backlog records, save stack).
// May include core/convert, platform, core/runtime, persist, core/lang, core/builtins, image,
// render, sprite and text.
//
// Decided here (where input could break the walk):
// - The walk never reads past the line: a resume position beyond it is the end, look-aheads see
//   only what is there, a lead byte that ends the line is not placed, a `[` without `]` takes the
//   rest of the line as its arguments.
// - A wrap that cannot make progress (no columns, or an indent past the limit) places the
//   character on the new line instead of wrapping again.
// - `getMessLast` with nothing placed answers 0, 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/runtime/commands.h"

namespace tsumugi {

struct MessageLayout {
  int32_t windowX = 8, windowY = 16;
  int32_t verticalOffset = 0;
  int32_t columns = 23;
  int32_t rows = 16;
  int32_t fontSize = 26;
  int32_t charHeight = 26;
  int32_t pitch = 0;
  int32_t lineSpacing = 2;
  int32_t endOfLineWait = 0;
  int32_t blankLineWait = 0;
  int32_t bracketIndent = 0;
  int32_t paragraphIndent = 0;
  uint32_t preMessageLabel = 0;  // kept by the interpreter; mirrored here for saves
  int32_t windowVisible = 0;     // bit 0 window-layer sprites, bit 1 text layers
};

struct MessageFlow {
  int32_t column = 0;
  int32_t indent = 0;  // the continuation indent
  int32_t line = 0;    // the line counter of the page
  bool breakPending = false;
  int32_t pages = 0;  // page waits at line ends since the last clear
  int32_t waitKind = 0;
  uint32_t logOffset = 0;
  uint32_t revealStart = 0;
};

// What the auto, skip and jump modes keep (the modes' commands come later; the text flow reads
// and writes it already).
struct ModeState {
  int32_t autoMode = 0;
  int32_t skipMode = 0;
  bool skipHeld = false;
  int32_t modeEvent = 0;
  uint32_t autoDeadline = 0;
  int32_t readFlag = 0;  // the already-read state of the current text
};

// What later parts of the text flow plug in; every member optional.
struct MessageHooks {
  // The ruby reading after "/" (at `at`) in a "{...}" group: lays it out over the base
  // characters (the group began at `column` with `mainCount` characters in the main layer, and
  // has `baseCount` base characters) and returns the byte offset after the closing "}". None:
  // the reading is passed over unseen.
  std::function<size_t(std::string_view line, size_t at, int32_t column, int32_t mainCount,
                       int32_t baseCount)>
      rubyReading;
  // A log entry is committed (the backlog's image log and screen rectangle).
  std::function<void(size_t entry)> commitLogEntry;
  // formatMess empties the save stack.
  std::function<void()> clearSaveStack;
  // setWindowVisible 0 removes the button tool tip.
  std::function<void()> hideToolTip;
};

MessageLayout& messageLayout();
MessageFlow& messageFlow();
ModeState& modeState();
MessageHooks& messageHooks();

// The result of one hand-off.
struct HandOff {
  bool ok = true;        // false: the interpreter stops
  int32_t waitKind = 0;  // 0 none, 1 line wait, 2 page wait (only with a post-wait label)
  uint32_t resume = 0;   // where the next hand-off of this line starts (0: the line is done)
};
// Lays out `line` from `resume` on; n1 and n2 are the lengths of the next two lines.
HandOff handOffText(std::string_view line, uint32_t n1, uint32_t n2, uint32_t resume);

// Applies the font settings to the main layer (size round(font size x scale), style with bit 5
// at scale 2) and the ruby layer (half size, style cut to bits 0-3 unless the scale is 2); with
// createdOnly, only to layers `setMessCreate` has created.
void applyMessageFont(bool createdOnly);
// Applies the three current colours to the main and ruby layers.
void applyMessageColours();

// The current / setting rule of the message settings commands: a negative `current` takes the
// setting; the setting becomes `setting` when that is not negative.
inline void applyCurrentAndSetting(int32_t current, int32_t setting, int32_t& currentField,
                                   int32_t& settingField) {
  currentField = current < 0 ? settingField : current;
  if (setting >= 0) settingField = setting;
}

// The punctuation that may hang past the margin (、 。 ） 」 』).
bool isHangingPunctuation(uint8_t lead, uint8_t trail);

extern const EngineModule kMessageModule;

}  // namespace tsumugi
