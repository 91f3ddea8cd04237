#include "text/message_window.h"

#include <algorithm>
#include <string>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/lang/native_host_api.h"
#include "core/lang/script.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "core/runtime/message_log.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "render/renderer.h"
#include "text/fonts.h"
#include "text/text_layer.h"

namespace tsumugi {

namespace {

// Set by the setMess* commands and read by the walk.
MessageLayout g_layout;
// Column, line, indent, pages and wait kind carry over from one line's walk to the next.
MessageFlow g_flow;
ModeState g_modes;
MessageHooks g_hooks;

TextLayer& mainLayer() {
  return textLayer(TextLayerId::Main);
}
TextLayer& rubyLayer() {
  return textLayer(TextLayerId::Ruby);
}

double scale() {
  return displayScaleFactor();
}

int32_t textSpeed() {
  return std::max(settings().current.TextSpeed, 0);  // a negative speed from the file counts as 0
}

// [log text] ------------------------------------------------------------------------------------

// Appends bytes to the current log entry's text, cut at a character so the text stays within
// its 1024 bytes.
void appendLog(std::string_view bytes) {
  LogEntry& entry = messageLog().currentEntry();
  // Room is what is left before the buffer's last byte. For example, with kLogTextSize 1024 and
  // 1020 bytes stored, room is 3. The min keeps room at 0 once the text is full.
  const size_t room = kLogTextSize - 1 - std::min(entry.text.size(), kLogTextSize - 1);
  // The cut falls on a character boundary, so a two-byte character is never split.
  if (bytes.size() > room) bytes = sjis::cutToBufferSize(bytes, room + 1);
  entry.text.append(bytes);
  g_flow.logOffset = static_cast<uint32_t>(entry.text.size());
}

void appendNewline() {
  // An indent-2 line's separator is followed by the same two bytes that the paragraph indent
  // writes to the log.
  appendLog(g_flow.indent == 2 ? std::string_view("\x0C\x81\x40", 3) : std::string_view("\x0C", 1));
}

// A line break: the line counter, break pending, the newline in the log, the column.
void lineBreak() {
  // breakPending lets the walk's end skip a second break right after this one. The next placed
  // character clears it.
  g_flow.breakPending = true;
  ++g_flow.line;
  appendNewline();
  // The new line starts at the current indent column.
  g_flow.column = g_flow.indent;
}

// [walk] ----------------------------------------------------------------------------------------

bool bracketOpening(uint8_t lead, uint8_t trail) {
  return lead == 0x81 && (trail == 0x75 || trail == 0x77 || trail == 0x69);  // 「 『 （
}

// Runs "[name args]" starting at `open` (the "["); returns the offset after the "]", or after the
// byte that ended an unknown name. False in `ok` when the command stopped the interpreter.
size_t runInlineCommand(std::string_view line, size_t open, bool* ok) {
  size_t end = open + 1;
  while (end < line.size() && isCommandNameChar(static_cast<uint8_t>(line[end]))) ++end;
  const std::string_view name = line.substr(open + 1, end - open - 1);
  const CommandEntry* entry = findCommand(crc32(name));
  if (entry == nullptr) {
    setErrorCommandName(name);
    errorc(TSU_SJIS("未対応の命令です"));
    // An unknown name is reported, and the walk resumes one byte past the name, skipping the byte
    // that ended it.
    return std::min(end + 1, line.size());
  }
  size_t close = end;
  while (close < line.size() && line[close] != ']') close += isSjisLead(line[close]) ? 2 : 1;
  // A lead byte at the end can push close one past the line, so it is clamped.
  close = std::min(close, line.size());
  const std::string args(line.substr(end, close - end));
  // A stop is detected as a change of the exit flag across the command.
  const int32_t exitFlag = interp().exitFlag;
  runCommand(*entry, args);
  if (interp().exitFlag != exitFlag) *ok = false;
  return std::min(close + 1, line.size());
}

struct Walk {
  std::string_view line;
  size_t pos = 0;
  size_t pending = 0;  // the start of the text not yet copied into the log
  // The last wait kind chosen. It becomes the flow's wait kind when the walk ends.
  int32_t kind = 0;
  bool ruby = false;
  // The column, main-layer count and base-character count at the '{', handed to the ruby reading
  // hook.
  int32_t rubyColumn = 0;
  int32_t rubyMainCount = 0;
  int32_t rubyBase = 0;

  void flush() {
    if (pos > pending) appendLog(line.substr(pending, pos - pending));
    pending = pos;
  }
};

}  // namespace

bool isHangingPunctuation(uint8_t lead, uint8_t trail) {
  if (lead != 0x81) return false;
  // 、 。 ） 」 』
  return trail == 0x41 || trail == 0x42 || trail == 0x6A || trail == 0x76 || trail == 0x78;
}

// Walks `line` from byte `resume`. n1 and n2 only steer the end-of-line wait. If a wait returns to
// the interpreter, the result holds its kind and the byte to resume from, which is 0 after a wait
// at the end of the line. Otherwise the walk finishes the line and returns wait kind 0 and resume
// 0; ok is false when an inline command stopped the interpreter.
HandOff handOffText(std::string_view line, uint32_t n1, uint32_t n2, uint32_t resume) {
  MessageLayout& l = g_layout;
  MessageFlow& f = g_flow;
  // Columns count bytes, so a two-byte character adds 2 and x = column x advance / 2. For example,
  // font size 24, pitch 2 and column 4 give x 52.
  const int32_t advance = l.fontSize + l.pitch;
  const int32_t lineAdvance = l.charHeight + l.lineSpacing;
  // The limit is in byte columns: `columns` two-byte characters.
  const int32_t limit = l.columns * 2;
  // Waits return to the interpreter only when the suffix label exists. Otherwise each wait is
  // recorded and the walk goes on.
  const bool hasLabel = interp().sufMessLabel != 0 && findLabel(interp().sufMessLabel) != nullptr;
  // In jump mode nothing is placed, but the log, columns and lines still advance.
  const bool jumping = interp().jumpMode != JumpMode::Off;
  const size_t length = line.size();

  Walk w{.line = line, .pos = std::min<size_t>(resume, length)};
  w.pending = w.pos;
  HandOff result;

  // Start of a message line: the indents, looking past a leading [...] group.
  if (f.column == 0) {
    size_t look = w.pos;
    if (look < length && line[look] == '[') {
      const size_t close = line.find(']', look);
      // An unmatched '[' leaves nothing to look at, so no bracket indent applies.
      look = close == std::string_view::npos ? length : close + 1;
    }
    if (look + 1 < length &&
        bracketOpening(static_cast<uint8_t>(line[look]), static_cast<uint8_t>(line[look + 1]))) {
      // A bracketed line starts at column 0, and its wrapped lines start at column 2 through
      // lineBreak.
      f.indent = l.bracketIndent != 0 ? 2 : 0;
    } else if (l.paragraphIndent != 0) {
      f.indent = 2;
      // The paragraph indent is written to the log unless a break is pending.
      if (!f.breakPending) appendLog("\x81\x40");
      f.column = 2;
    } else {
      f.indent = 0;
    }
  }

  size_t wrappedAt = std::string_view::npos;  // the character the last wrap was for
  // A wait at `at` with `kind`; true when the hand-off returns there.
  auto wait = [&](int32_t kind, size_t at) {
    // The log entry's line count covers the current line.
    messageLog().currentEntry().lineCount = static_cast<uint8_t>(f.line + 1);
    g_modes.autoDeadline += timeGetTime() + static_cast<uint32_t>(settings().current.AutoWait) +
                            static_cast<uint32_t>(textSpeed());
    w.kind = kind;
    if (!hasLabel) return false;
    uint32_t next = static_cast<uint32_t>(at);
    // A wait at the end of the line resumes at byte 0 of the next line. A kind with bit 0 clear
    // also counts a page and resets the flow, so the next line starts a new message line.
    if (at >= length) {
      next = 0;
      if (!(kind & 1)) {
        ++f.pages;
        f.breakPending = false;
        f.indent = 0;
        f.column = 0;
      }
    }
    f.waitKind = kind;
    result.waitKind = kind;
    result.resume = next;
    return true;
  };

  while (true) {
    if (w.pos >= length) {
      // End of the line without a marker: the wait chosen from the lines that follow.
      w.flush();
      // When blankLineWait is set and n1 is 0, it overrides endOfLineWait. With bit 2 set, the
      // kind is 2 when n2 is 0 and 1 otherwise; for example, 4 with n2 3 gives kind 1. Without bit
      // 2, blankLineWait itself is the kind.
      int32_t kind = l.endOfLineWait;
      if (l.blankLineWait != 0 && n1 == 0) {
        kind = (l.blankLineWait & 4) ? (n2 == 0 ? 2 : 1) : l.blankLineWait;
      }
      if (kind != 0 && wait(kind, length)) return result;
      break;
    }
    const auto b = static_cast<uint8_t>(line[w.pos]);
    const bool twoBytes = isSjisLead(b);
    if (twoBytes && w.pos + 1 >= length) {
      // A lead byte that ends the line is not placed.
      w.flush();
      // The lone byte is skipped, so the next pass reaches the end-of-line branch.
      w.pos = w.pending = length;
      continue;
    }
    if (!twoBytes) {
      bool marker = true;
      switch (b) {
        case '@':
        case '\\': {
          // '@' is wait kind 1 and '\' is kind 2. The walk resumes just after the marker.
          w.flush();
          const size_t next = w.pos + 1;
          w.pos = w.pending = next;
          if (wait(b == '@' ? 1 : 2, next)) return result;
          continue;
        }
        case '[': {
          w.flush();
          bool ok = true;
          // The command's bytes never reach the log, because pending jumps past them.
          w.pos = w.pending = runInlineCommand(line, w.pos, &ok);
          if (!ok) {
            result.ok = false;
            return result;
          }
          continue;
        }
        case '{':
          // The base characters up to the '/' are counted in rubyBase.
          w.ruby = true;
          w.rubyColumn = f.column;
          w.rubyMainCount = mainLayer().total;
          w.rubyBase = 0;
          ++w.pos;
          continue;
        case '/':
          // A '/' outside ruby is an ordinary character.
          if (!w.ruby) {
            marker = false;
            break;
          }
          // The hook places the reading and returns the offset after it. Without the hook, the
          // reading is skipped up to the '}'.
          if (g_hooks.rubyReading) {
            w.pos = std::min(
                g_hooks.rubyReading(line, w.pos, w.rubyColumn, w.rubyMainCount, w.rubyBase),
                length);
          } else {
            const size_t close = line.find('}', w.pos);
            w.pos = close == std::string_view::npos ? length : close + 1;
          }
          w.ruby = false;
          continue;
        case '}':
          w.ruby = false;
          ++w.pos;
          continue;
        default:
          marker = false;
      }
      if (marker) continue;
    }

    // A character.
    if (f.column > limit) {
      // A hanging punctuation mark may run past the limit. Two marks in a row both wrap instead.
      bool hangs = false;
      if (twoBytes && isHangingPunctuation(b, static_cast<uint8_t>(line[w.pos + 1]))) {
        const size_t after = w.pos + 2;
        const bool nextHangs = after + 1 < length && isSjisLead(line[after]) &&
                               isHangingPunctuation(static_cast<uint8_t>(line[after]),
                                                    static_cast<uint8_t>(line[after + 1]));
        hangs = !nextHangs;
      }
      // A wrap that cannot make progress places the character on the new line instead.
      if (!hangs && wrappedAt != w.pos) {
        w.flush();
        lineBreak();
        wrappedAt = w.pos;
        continue;
      }
    }
    f.breakPending = false;
    if (!jumping) {
      const int32_t x = (f.column * advance) >> 1;
      const int32_t y = f.line * lineAdvance;
      if (twoBytes) {
        mainLayer().setChar(x, y, b, static_cast<uint8_t>(line[w.pos + 1]));
      } else {
        mainLayer().setChar(x, y, 0, b);
      }
    }
    f.column += twoBytes ? 2 : 1;
    w.pos += twoBytes ? 2 : 1;
    // Each placed character lengthens the auto-mode deadline by AutoChar plus the text speed.
    g_modes.autoDeadline +=
        static_cast<uint32_t>(settings().AutoChar) + static_cast<uint32_t>(textSpeed());
    if (w.ruby) ++w.rubyBase;
  }

  // End of the walk.
  if (!f.breakPending) lineBreak();
  f.column = 0;
  f.indent = 0;
  // A ruby still open at the end of the line is reported.
  if (w.ruby) errord(TSU_SJIS("ルビの処理が不正です"));
  f.waitKind = w.kind;
  result.waitKind = 0;
  result.resume = 0;
  return result;
}

MessageLayout& messageLayout() {
  return g_layout;
}
MessageFlow& messageFlow() {
  return g_flow;
}
ModeState& modeState() {
  return g_modes;
}
MessageHooks& messageHooks() {
  return g_hooks;
}

namespace {

// [page] ----------------------------------------------------------------------------------------

// Resets what a committed message leaves behind.
void resetMessageState() {
  g_flow.logOffset = 0;
  g_modes.autoDeadline = 0;
  g_flow.pages = 0;
  g_flow.waitKind = 0;
}

// Commits the current log entry; keep = 0 moves to the next entry of the ring.
void commitLog(int32_t keep) {
  MessageLog& log = messageLog();
  // The hook receives the index of the entry being committed, before the ring advances.
  if (g_hooks.commitLogEntry) g_hooks.commitLogEntry(log.current);
  if (keep == 0) {
    // The ring wraps to entry 0. The count of used entries stops at the ring size.
    log.current = (log.current + 1) % kMessageLogSize;
    log.used = std::min<int32_t>(log.used + 1, static_cast<int32_t>(kMessageLogSize));
  }
  // The new current entry is emptied, or the same entry when keep is nonzero.
  LogEntry& entry = log.currentEntry();
  entry.text.clear();
  entry.name.clear();
  resetMessageState();
}

void clearMess(int32_t keep) {
  commitLog(keep);
  g_flow.line = 0;
  mainLayer().clear();
  rubyLayer().clear();
}

// The font of the message layers: size round(font size x scale), style with bit 5 at scale 2;
// the ruby layer half that size, its style cut to bits 0-3 unless the scale is 2.
struct LayerFont {
  int32_t size, style, rubySize, rubyStyle;
};
LayerFont layerFont() {
  const double s = scale();
  const int32_t style = settings().current.FontStyle;
  const ScaledFont main = displayScaledFont(g_layout.fontSize, style, s);
  // The ruby size is half the scaled main size by integer division; for example, 23 gives 11.
  return {main.size, main.style, main.size / 2, s == 2.0 ? style : style & 0x0F};
}

void applyColours(TextLayer& layer) {
  const auto& c = settings().current;
  layer.setColors(static_cast<uint32_t>(c.FontColor1), static_cast<uint32_t>(c.FontColor2),
                  static_cast<uint32_t>(c.FontColor3));
}

}  // namespace

void applyMessageFont(bool createdOnly) {
  const LayerFont f = layerFont();
  const std::string& font = settings().current.FontFile;
  // With createdOnly, layers that have not been created are left alone.
  if (!createdOnly || mainLayer().created()) mainLayer().setFont(font, f.size, f.style);
  if (!createdOnly || rubyLayer().created()) rubyLayer().setFont(font, f.rubySize, f.rubyStyle);
}

void applyMessageColours() {
  applyColours(mainLayer());
  applyColours(rubyLayer());
}

namespace {

void placeLayers() {
  // move(0, 0) goes through each layer's own move, so a glyph layer re-places its quads at the new
  // window position.
  for (TextLayer* layer : {&mainLayer(), &rubyLayer()}) {
    layer->windowX = g_layout.windowX;
    layer->windowY = g_layout.windowY;
    layer->extraY = g_layout.verticalOffset;
    layer->move(0, 0);
  }
}

// [commands] ------------------------------------------------------------------------------------

void setMessCreateCommand(HostApi& api) {
  const int32_t mainCapacity = api.argInt(1), rubyCapacity = api.argInt(2);
  const LayerFont f = layerFont();
  const std::string& font = settings().current.FontFile;
  // Colours are applied only to a layer whose create succeeded.
  if (mainLayer().create(font, f.size, f.style, mainCapacity)) applyColours(mainLayer());
  if (rubyLayer().create(font, f.rubySize, f.rubyStyle, rubyCapacity)) applyColours(rubyLayer());
  // The sprite layers have no slots; they only provide a font for rasterising strings.
  textLayer(TextLayerId::SpriteFull).create(font, f.size, f.style, 0);
  textLayer(TextLayerId::SpriteHalf).create(font, f.rubySize, f.rubyStyle, 0);
  placeLayers();
}

void setMessLineCommand(HostApi& api) {
  g_layout.endOfLineWait = api.argInt(1);
  g_layout.blankLineWait = api.argInt(2);
}

void setMessIndentCommand(HostApi& api) {
  g_layout.bracketIndent = api.argInt(1);
  g_layout.paragraphIndent = api.argInt(2);
}

void setMessXYCommand(HostApi& api) {
  g_layout.windowX = api.argInt(1);
  g_layout.windowY = api.argInt(2);
  placeLayers();
}

void setMessSXYCommand(HostApi& api) {
  // Only the second argument is used.
  g_layout.verticalOffset = api.argInt(2);
  placeLayers();
}

void setMessWHCommand(HostApi& api) {
  g_layout.columns = api.argInt(1);
  g_layout.rows = api.argInt(2);
  g_layout.fontSize = api.argInt(3);
  g_layout.charHeight = api.argInt(4);
  g_layout.pitch = api.argInt(5);
  g_layout.lineSpacing = api.argInt(6);
  // Unlike the createdOnly path, this reapplies the font to both layers.
  applyMessageFont(false);
}

void setMessSpeedCommand(HostApi& api) {
  const int32_t current = api.argInt(1), setting = api.argInt(2);
  applyCurrentAndSetting(current, setting, settings().current.TextSpeed, settings().TextSpeed);
}

void getMessSpeedCommand(HostApi& api) {
  api.returnInt(1, settings().TextSpeed);
}

void getMessLastCommand(HostApi& api) {
  int32_t x = 0, y = 0;
  if (mainLayer().lastPosition(&x, &y)) {
    const double s = scale();
    // Positions are converted back to script units, and the font size is added so x lies past the
    // last character. For example, x 150 at scale 1.5 becomes 100 + 24 = 124.
    x = static_cast<int32_t>(x / s + 0.5) + g_layout.fontSize;
    y = static_cast<int32_t>(y / s + 0.5);
  }
  api.returnInt(1, x);
  api.returnInt(2, y);
}

// Runs a text line through the hand-off as the interpreter does and keeps its resume position.
HandOff handOffAtCursor(std::string_view text, uint32_t n1, uint32_t n2) {
  const HandOff r = handOffText(text, n1, n2, interp().resumePosition);
  // The stored position lets the interpreter re-enter the same line after a returned wait.
  interp().resumePosition = r.resume;
  return r;
}

// Without the blanks (tab and space) at both ends.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An inline command that stops the run has set the exit flag itself.
void setMessStrCommand(HostApi& api) {
  // With n1 and n2 both 0, a nonzero blankLineWait decides the wait at the end of the string.
  handOffAtCursor(trimBlanks(api.argStringLen(1)), 0, 0);
}

void nCommand(HostApi&) {
  lineBreak();
}

void iCommand(HostApi& api) {
  g_flow.column = api.argInt(1);
  // A column of 0 also drops the indent. Other columns keep it.
  if (g_flow.column == 0) g_flow.indent = 0;
}

void clearMessCommand(HostApi& api) {
  clearMess(api.argInt(1));
}

void clearMess2Command(HostApi& api) {
  // After a page wait the message is cleared. With blankLineWait bit 2 and a page counted, the log
  // is committed and the text moves down a line without clearing the layers. Otherwise only the
  // auto deadline resets.
  if (g_flow.waitKind == 2) {
    clearMess(api.argInt(1));
  } else if ((g_layout.blankLineWait & 4) && g_flow.pages != 0) {
    commitLog(api.argInt(1));
    ++g_flow.line;
  } else {
    g_modes.autoDeadline = 0;
  }
}

void formatMessCommand(HostApi&) {
  MessageLog& log = messageLog();
  for (LogEntry& entry : log.entries) entry = LogEntry{};
  log.current = 0;
  // The count of used entries includes the current entry.
  log.used = 1;
  g_flow = MessageFlow{};
  g_modes.autoDeadline = 0;
  mainLayer().clear();
  rubyLayer().clear();
  if (g_hooks.clearSaveStack) g_hooks.clearSaveStack();
}

void resetMessCommand(HostApi&) {
  mainLayer().resetChars();
  rubyLayer().resetChars();
}

// A label named by the argument ("*name" or "name"), or 0 after "ラベルが存在しません".
uint32_t labelArgument(std::string_view name) {
  name = trimBlanks(name);
  // The leading '*' is optional. An empty name is reported like an unknown label.
  if (!name.empty() && name.front() == '*') name.remove_prefix(1);
  const uint32_t hash = crc32(name);
  if (name.empty() || findLabel(hash) == nullptr) {
    errorc(TSU_SJIS("ラベルが存在しません"));
    return 0;
  }
  return hash;
}

void preMessGosubCommand(HostApi& api) {
  if (const uint32_t label = labelArgument(api.argStringLen(1))) {
    interp().preMessLabel = label;
    g_layout.preMessageLabel = label;
  }
}

void sufMessGosubCommand(HostApi& api) {
  if (const uint32_t label = labelArgument(api.argStringLen(1))) interp().sufMessLabel = label;
}

// [reveal] --------------------------------------------------------------------------------------

// The ruby characters that belong to main characters below `count`.
int32_t rubyCountBelow(int32_t count) {
  const TextLayer& ruby = rubyLayer();
  int32_t n = 0;
  // rubyMap gives, for each ruby character, the main character it belongs to. For example, {0, 0,
  // 3} with count 2 gives 2.
  for (int32_t i = 0; i < ruby.total && i < static_cast<int32_t>(ruby.rubyMap.size()); ++i) {
    if (ruby.rubyMap[static_cast<size_t>(i)] < count) ++n;
  }
  return n;
}

void showAll() {
  const bool fade = settings().MessageFade != 0;
  for (TextLayer* layer : {&mainLayer(), &rubyLayer()}) {
    // With fading, the characters from the fade cursor on are set to shown before everything is
    // marked drawn.
    if (fade) layer->showFrom(layer->fadeCursor, kCharShown);
    layer->drawn = layer->fadeCursor = layer->total;
  }
}

void formatMessDrawCommand(HostApi&) {
  g_flow.revealStart = timeGetTime();
  const bool fade = settings().MessageFade != 0;
  for (TextLayer* layer : {&mainLayer(), &rubyLayer()}) {
    // Characters from the first unrevealed one on are hidden again for the new reveal.
    if (fade) layer->showFrom(layer->firstUnrevealed, kCharHidden);
    layer->drawn = layer->fadeCursor = layer->firstUnrevealed;
  }
}

void setMessDrawCommand(HostApi& api) {
  TextLayer& main = mainLayer();
  TextLayer& ruby = rubyLayer();
  // A return of 0 means nothing is left to reveal.
  if (main.fadeCursor == main.total) {
    api.returnInt(1, 0);
    return;
  }
  const int32_t speed = textSpeed();
  // Speed 0, or already-read text with AlreadyReadMoment set, shows everything at once.
  if (speed == 0 || (g_modes.readFlag != 0 && settings().AlreadyReadMoment != 0)) {
    showAll();
    api.returnInt(1, 0);
    return;
  }
  const uint32_t now = timeGetTime();
  const uint32_t elapsed = now - g_flow.revealStart;  // wraps with the clock
  // One character is revealed per `speed` milliseconds. For example, speed 30 and 95 ms elapsed
  // give 3 characters past the first unrevealed.
  int64_t target =
      main.firstUnrevealed + static_cast<int64_t>(elapsed / static_cast<uint32_t>(speed));
  target = std::min<int64_t>(target, main.total);
  // With PointWait, the reveal stops at the first pause point, removes it, and moves the start one
  // speed step later.
  if (settings().PointWait != 0 && !main.pausePoints.empty() && main.pausePoints.front() < target) {
    target = main.pausePoints.front();
    main.pausePoints.erase(main.pausePoints.begin());
    g_flow.revealStart += static_cast<uint32_t>(speed);
  }
  const int32_t count = static_cast<int32_t>(target);
  if (settings().MessageFade != 0) {
    main.fadeTo(count, now);
    // The ruby characters follow the main count.
    if (ruby.drawn != ruby.total) ruby.fadeTo(rubyCountBelow(count), now);
  } else {
    main.drawn = main.fadeCursor = count;
    ruby.drawn = ruby.fadeCursor = rubyCountBelow(count);
  }
  // Returns 1 while revealing goes on, or 0 when skip is held.
  api.returnInt(1, g_modes.skipHeld ? 0 : 1);
}

void endMessDrawCommand(HostApi&) {
  showAll();
  for (TextLayer* layer : {&mainLayer(), &rubyLayer()}) {
    // After a wait with bit 0 set, the text stays on screen and the next reveal starts after it.
    // Otherwise the next reveal starts at 0.
    layer->firstUnrevealed = (g_flow.waitKind & 1) ? layer->total : 0;
  }
  const int32_t next = mainLayer().firstUnrevealed;
  auto& points = mainLayer().pausePoints;
  // Pause points before the new start are dropped.
  points.erase(std::remove_if(points.begin(), points.end(), [&](int32_t p) { return p < next; }),
               points.end());
}

void getPageCommand(HostApi& api) {
  api.returnInt(1, g_flow.waitKind == 2 ? 1 : 0);
}

void setWindowVisibleCommand(HostApi& api) {
  g_layout.windowVisible = api.argInt(1);
  // Bit 0 shows the window layer and bit 1 the message window, as the scene hooks read them. A
  // value of 0 also hides the tooltip.
  if (g_layout.windowVisible == 0 && g_hooks.hideToolTip) g_hooks.hideToolTip();
}

void getWindowVisibleCommand(HostApi& api) {
  api.returnInt(1, g_layout.windowVisible);
}

constexpr CommandEntry kMessageCommands[] = {
    hostCommand("setMessCreate", "vv", setMessCreateCommand),
    hostCommand("setMessLine", "vv", setMessLineCommand),
    hostCommand("setMessIndent", "vv", setMessIndentCommand),
    hostCommand("setMessXY", "vv", setMessXYCommand),
    hostCommand("setMessSXY", "vv", setMessSXYCommand),
    hostCommand("setMessWH", "vvvvvv", setMessWHCommand),
    hostCommand("setMessSpeed", "vv", setMessSpeedCommand),
    hostCommand("getMessSpeed", "%", getMessSpeedCommand),
    hostCommand("getMessLast", "%%", getMessLastCommand),
    hostCommand("setMessStr", "s", setMessStrCommand),
    hostCommand("n", "", nCommand),
    hostCommand("i", "v", iCommand),
    hostCommand("clearMess", "v", clearMessCommand),
    hostCommand("clearMess2", "v", clearMess2Command),
    hostCommand("formatMess", "", formatMessCommand),
    hostCommand("resetMess", "", resetMessCommand),
    hostCommand("preMessGosub", "s", preMessGosubCommand),
    hostCommand("sufMessGosub", "s", sufMessGosubCommand),
    hostCommand("formatMessDraw", "", formatMessDrawCommand),
    hostCommand("setMessDraw", "%", setMessDrawCommand),
    hostCommand("endMessDraw", "", endMessDrawCommand),
    hostCommand("getPage", "%", getPageCommand),
    hostCommand("setWindowVisible", "v", setWindowVisibleCommand),
    hostCommand("getWindowVisible", "%", getWindowVisibleCommand),
};

void installMessages() {
  // goOn is false when an inline command stopped the interpreter. shown is true when the walk
  // returned a wait.
  installHook(hooks().messageLine, [](std::string_view text, uint32_t n1, uint32_t n2, uint32_t) {
    const HandOff r = handOffAtCursor(text, n1, n2);
    return MessageLineResult{.goOn = r.ok, .shown = r.waitKind != 0};
  });
  installHook(hooks().publishReadFlag, [](int32_t readFlag) { g_modes.readFlag = readFlag; });
  SceneHooks& h = sceneHooks();
  installHook(h.windowLayerShown, [] { return (g_layout.windowVisible & 1) != 0; });
  installHook(h.messageWindowShown, [] { return (g_layout.windowVisible & 2) != 0; });
  installHook(h.drawTextLayers, [] {
    mainLayer().draw();
    rubyLayer().draw();
  });
}

void resetMessages() {
  g_layout = MessageLayout{};
  g_flow = MessageFlow{};
  g_modes = ModeState{};
  g_hooks = MessageHooks{};
  for (int i = 0; i < 4; ++i) {
    // Clearing the id first makes textLayer return its plain record, which is then released.
    setTextLayer(static_cast<TextLayerId>(i), nullptr);
    textLayer(static_cast<TextLayerId>(i)).release();
  }
}

}  // namespace

const EngineModule kMessageModule{.name = "messages",
                                  .commands = kMessageCommands,
                                  .reset = resetMessages,
                                  .install = installMessages};

}  // namespace tsumugi
