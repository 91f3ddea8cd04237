// The message window over the plain text layers: the hand-off of text lines (cells, codes, the
// log text, waits and resume positions, indents, wrapping and hanging punctuation, markers,
// inline commands, ruby groups, damaged lines), the reveal over the virtual clock, the log ring
// and the message commands.
#include "text/message_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/lang/interpreter.h"
#include "core/runtime/message_log.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "support/command_helpers.h"
#include "support/engine_fixture.h"
#include "text/text_layer.h"

namespace tsumugi {
namespace {

using test::sj;

// A placed cell: x, y and the character code.
struct Cell {
  int32_t x, y;
  uint16_t code;
  // The defaulted equality compares position and code together, so a vector of cells checks both
  // where each character went and the order it was placed in.
  bool operator==(const Cell&) const = default;
};

// Reads the main layer's first `total` entries in placement order, which is the order every
// expected cell list is written in.
std::vector<Cell> placedCells() {
  std::vector<Cell> cells;
  const TextLayer& layer = textLayer(TextLayerId::Main);
  for (int32_t i = 0; i < layer.total; ++i) {
    const auto& c = layer.chars()[static_cast<size_t>(i)];
    cells.push_back({c.x, c.y, c.code});
  }
  return cells;
}

// Byte-wise concatenation, so repeat(sj("あ"), 25) is 50 bytes; n of zero or less gives an empty
// string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The stories define "*wait" (a post-wait label for the cases that need one) and the inline
// commands record through `rec`.
class MessageWindowTest : public test::EngineTest {
 protected:
  // The story's `end` stops it after creating the 400 x 100 message layer. The `*wait` label only
  // returns, so cases that set sufMessLabel to crc32("wait") have a label that exists.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(run({{"script/0.txt", "setMessCreate 400,100\nend\n*wait\nreturn\n"}}));
  }
  // Every table case runs on the same engine, so the flow, the log entry's text, the placed cells
  // and the layout must be reset each time. Without this, cells and log text from one case would
  // leak into the next.
  static void fresh() {
    messageFlow() = MessageFlow{};
    messageLog().currentEntry().text.clear();
    textLayer(TextLayerId::Main).clear();
    interp().sufMessLabel = 0;
    interp().jumpMode = JumpMode::Off;
    interp().exitFlag = 0;  // the set-up story has ended
    messageLayout() = MessageLayout{};
  }
};

struct HandOffCase {
  const char* what;
  std::string line;  // Shift-JIS
  // n1 and n2 only matter to the blank-line wait cases. `resume` is the byte offset the hand-off
  // starts at: 2 in "a@b" starts at 'b'.
  uint32_t n1 = 5, n2 = 5, resume = 0;
  std::function<void()> setUp = {};
  std::vector<Cell> cells = {};  // not checked when checkCells is false
  bool checkCells = true;
  std::string log;  // the log text after the hand-off
  int32_t waitKind = 0;
  uint32_t resumeAfter = 0;
  // A line that ends without a wait moves the flow's line counter one on, so 1 is the usual
  // expectation; a wait leaves it at 0.
  int32_t lineCounter = 1;
  std::vector<std::string> reports = {};
};

TEST_F(MessageWindowTest, HandOffCases) {
  const std::string a = sj("あ");      // 0x82A0
  const std::string kuten = sj("。");  // 0x8142
  const std::string close = sj("」");  // 0x8176
  const auto label = [] { interp().sufMessLabel = crc32("wait"); };
  std::vector<Cell> row24;
  // Columns count bytes, so full-width character c sits at byte column 2c and x = 2c x 26 / 2. The
  // 24th (c = 23) lands at 598, and a hanging 。 at byte column 48 lands at 624.
  for (int c = 0; c < 24; ++c) row24.push_back({(c * 2 * 26) >> 1, 0, 0x82A0});

  // In the expected log, each finished line ends with 0x0C. A line stopped by a wait has no
  // terminator, and a full-width space 0x81 0x40 marks an indent.
  const std::vector<HandOffCase> cases = {
      {.what = "single-byte cells at c x advance / 2",
       .line = "ab",
       .cells = {{0, 0, 'a'}, {13, 0, 'b'}},
       .log = "ab\x0C"},
      {.what = "the 24th full-width character still fits, the 25th wraps",
       .line = repeat(a, 25),
       .cells =
           [&] {
             auto v = row24;
             // The wrapped character starts the next row at column 0, 28 pixels down.
             v.push_back({0, 28, 0x82A0});
             return v;
           }(),
       .log = repeat(a, 24) + "\x0C" + a + "\x0C",
       .lineCounter = 2},
      {.what = "hanging punctuation past the margin",
       .line = repeat(a, 24) + kuten,
       .cells =
           [&] {
             auto v = row24;
             v.push_back({(48 * 26) >> 1, 0, 0x8142});
             return v;
           }(),
       .log = repeat(a, 24) + kuten + "\x0C"},
      {.what = "of two hanging characters the first wraps",
       .line = repeat(a, 24) + kuten + close,
       .cells =
           [&] {
             auto v = row24;
             v.push_back({0, 28, 0x8142});
             v.push_back({26, 28, 0x8176});
             return v;
           }(),
       .log = repeat(a, 24) + "\x0C" + kuten + close + "\x0C",
       .lineCounter = 2},
      {.what = "a bracket indents its wrapped lines",
       .line = sj("「") + repeat(a, 24),
       .setUp = [] { messageLayout().bracketIndent = 1; },
       .checkCells = false,
       .log = sj("「") + repeat(a, 23) + "\x0C\x81\x40" + a + "\x0C\x81\x40",
       .lineCounter = 2},
      {.what = "a paragraph indent starts at column 2 with a full-width space",
       .line = "x",
       .setUp = [] { messageLayout().paragraphIndent = 1; },
       .cells = {{26, 0, 'x'}},
       .log = "\x81\x40x\x0C\x81\x40"},
      {.what = "without a post-wait label the markers do not stop",
       .line = "a@b\\c",
       .cells = {{0, 0, 'a'}, {13, 0, 'b'}, {26, 0, 'c'}},
       .log = "abc\x0C",
       .waitKind = 2},  // still recorded
      {.what = "a line wait returns with the resume position",
       .line = "a@b",
       .setUp = label,
       .cells = {{0, 0, 'a'}},
       .log = "a",
       .waitKind = 1,
       .resumeAfter = 2,
       .lineCounter = 0},
      {.what = "the rest of the line after the wait",
       .line = "a@b",
       .resume = 2,
       .setUp = label,
       .cells = {{0, 0, 'b'}},
       .log = "b\x0C"},
      {.what = "a page wait at the end resets the column and counts the page",
       .line = "ab\\",
       .setUp = label,
       .cells = {{0, 0, 'a'}, {13, 0, 'b'}},
       .log = "ab",
       .waitKind = 2,
       .lineCounter = 0},
      {.what = "blank-line wait 4 with one empty line: a line wait",
       .line = "t",
       .n1 = 0,
       .n2 = 3,
       .setUp =
           [] {
             interp().sufMessLabel = crc32("wait");
             messageLayout().blankLineWait = 4;
           },
       .cells = {{0, 0, 't'}},
       .log = "t",
       .waitKind = 1,
       .lineCounter = 0},
      {.what = "blank-line wait 4 with two empty lines: a page wait",
       .line = "t",
       .n1 = 0,
       .n2 = 0,
       .setUp =
           [] {
             interp().sufMessLabel = crc32("wait");
             messageLayout().blankLineWait = 4;
           },
       .cells = {{0, 0, 't'}},
       .log = "t",
       .waitKind = 2,
       .lineCounter = 0},
      {.what = "0x5C as a trail byte is a character, not a page wait",
       .line = sj("表") + "z",
       .setUp = label,
       .cells = {{0, 0, 0x955C}, {26, 0, 'z'}},
       .log = sj("表") + "z\x0C"},
      {.what = "an inline command runs and leaves no text",
       .line = "a[rec 1+2]b",
       .cells = {{0, 0, 'a'}, {13, 0, 'b'}},
       .log = "ab\x0C"},
      {.what = "an unknown inline command shows its arguments",
       .line = "[zzz 1]",
       .cells = {{0, 0, '1'}, {13, 0, ']'}},
       .log = "1]\x0C",
       .reports = {"未対応の命令です"}},
      {.what = "a [ without ] takes the rest of the line",
       .line = "a[rec 7",
       .cells = {{0, 0, 'a'}},
       .log = "a\x0C"},
      {.what = "a lead byte ending the line is not placed",
       .line = "a\x82",
       .cells = {{0, 0, 'a'}},
       .log = "a\x0C"},
      {.what = "a resume position beyond the line is its end",
       .line = "ab",
       .resume = 40,
       .cells = {},
       .log = "\x0C"},
      {.what = "no columns: every character goes on a line of its own",
       .line = "abc",
       .setUp = [] { messageLayout().columns = -1; },
       .cells = {{0, 28, 'a'}, {0, 56, 'b'}, {0, 84, 'c'}},
       .log = "\x0C"
              "a\x0C"
              "b\x0C"
              "c\x0C",
       .lineCounter = 4},
      {.what = "an indent past the limit cannot loop",
       .line = "ab",
       .setUp =
           [] {
             // With zero columns the indent space alone fills a line, so each character follows a
             // fresh indent on its own line. The case checks that the walk still ends, after three
             // lines.
             messageLayout().columns = 0;
             messageLayout().paragraphIndent = 1;
           },
       .checkCells = false,
       .log = "\x81\x40\x0C\x81\x40"
              "a\x0C\x81\x40"
              "b\x0C\x81\x40",
       .lineCounter = 3},
      {.what = "a jump places nothing but moves the column",
       .line = "ab",
       .setUp = [] { interp().jumpMode = JumpMode::NextUnread; },
       .cells = {},
       .log = "ab\x0C"},
      {.what = "a ruby group left open",
       .line = "{" + a,
       .cells = {{0, 0, 0x82A0}},
       .log = "{" + a + "\x0C",
       .reports = {"ルビの処理が不正です"}},
      {.what = "a ruby reading is passed over",
       .line = "{" + a + "/" + sj("い") + "}b",
       .cells = {{0, 0, 0x82A0}, {26, 0, 'b'}},
       .log = "{" + a + "/" + sj("い") + "}b\x0C"},  // the log keeps the markup
  };
  for (const HandOffCase& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    // setUp runs after fresh(), so the layout and label changes it makes are not wiped before the
    // hand-off.
    if (c.setUp) c.setUp();
    // Cleared so the message boxes compared below come only from this case.
    io.boxes.clear();
    const HandOff r = handOffText(c.line, c.n1, c.n2, c.resume);
    EXPECT_TRUE(r.ok);
    if (c.checkCells) {
      EXPECT_EQ(placedCells(), c.cells);
    }
    EXPECT_EQ(messageLog().currentEntry().text, c.log);
    EXPECT_EQ(messageFlow().waitKind, c.waitKind);
    // The returned wait kind is nonzero only when a post-wait label is set, while the flow records
    // it either way, as the marker case without a label shows.
    EXPECT_EQ(r.waitKind, interp().sufMessLabel != 0 ? c.waitKind : 0);
    EXPECT_EQ(r.resume, c.resumeAfter);
    EXPECT_EQ(messageFlow().line, c.lineCounter);
    std::vector<std::string> shown;
    // Only the text before each box's first CRLF is compared.
    for (const std::string& t : boxTexts()) shown.push_back(t.substr(0, t.find("\r\n")));
    EXPECT_EQ(shown, c.reports);
  }
  // Gathered across the whole table: "3" from [rec 1+2] and "7" from the unclosed [rec 7]; the
  // unknown command adds nothing.
  EXPECT_EQ(recorded(), (std::vector<std::string>{"3", "7"}));
}

TEST_F(MessageWindowTest, TheLogTextStopsAtItsSizeOnACharacter) {
  fresh();
  // The huge column count keeps all 1200 bytes on one line, so only the log entry's size limit
  // cuts the text.
  messageLayout().columns = 100000;
  const std::string a = sj("あ");
  handOffText(repeat(a, 600), 5, 5, 0);
  const std::string& text = messageLog().currentEntry().text;
  // 511 characters (the 512th would pass 1023 bytes), then the line break's one byte.
  EXPECT_EQ(text, repeat(a, 511) + "\x0C");
}

TEST_F(MessageWindowTest, TheRubyReadingIsHandedTheGroup) {
  fresh();
  int32_t column = -1, mainCount = -1, baseCount = -1;
  size_t at = 0;
  // Records what the hand-off passes and returns the byte after '}', where placing resumes, so the
  // reading itself is never placed.
  messageHooks().rubyReading = [&](std::string_view line, size_t slash, int32_t c, int32_t m,
                                   int32_t b) {
    at = slash;
    column = c, mainCount = m, baseCount = b;
    return line.find('}', slash) + 1;
  };
  const std::string line = "x{" + sj("漢字") + "/" + sj("かんじ") + "}y";
  handOffText(line, 5, 5, 0);
  // The hook captures locals by reference, so it must be cleared before they go out of scope.
  messageHooks().rubyReading = nullptr;
  // 'x' and '{' take one byte each and 漢字 four, so the slash is at byte 6.
  EXPECT_EQ(at, 6u);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(mainCount, 1);
  EXPECT_EQ(baseCount, 2);
  // 'y' lands at byte column 5: 'x' plus the two base characters. The braces and the reading take
  // no columns.
  EXPECT_EQ(placedCells().back(), (Cell{(5 * 26) >> 1, 0, 'y'}));
}

TEST_F(MessageWindowTest, AnInlineCommandThatEndsTheRunFailsTheHandOff) {
  fresh();
  // 'a' is placed before the inline command runs, and nothing after [end] is placed.
  EXPECT_FALSE(handOffText("a[end]b", 5, 5, 0).ok);
  EXPECT_EQ(placedCells(), (std::vector<Cell>{{0, 0, 'a'}}));
}

// [commands] ------------------------------------------------------------------------------------

class MessageCommandTest : public test::CommandTest {
 protected:
  void SetUp() override {
    // The virtual clock is installed before the base set-up and removed only after the base
    // tear-down, so the engine reads it for its whole life. It starts at 1000.
    setClock(&clock);
    CommandTest::SetUp();
    run("setMessCreate", "100,20");
  }
  void TearDown() override {
    CommandTest::TearDown();
    setClock(nullptr);
  }
  VirtualClock clock{1000};
};

TEST_F(MessageCommandTest, TheRevealFollowsTheClockAndHoldsAtPausePoints) {
  settings().MessageFade = 0;
  settings().PointWait = 2;
  settings().current.TextSpeed = 10;
  handOffText(sj("あい、うえ"), 5, 5, 0);  // the pause point after 、 (index 2) twice
  TextLayer& main = textLayer(TextLayerId::Main);
  ASSERT_EQ(main.total, 5);
  // あ い 、 う え: index 3 is う, right after 、. PointWait 2 adds the entry twice.
  EXPECT_EQ(main.pausePoints, (std::vector<int32_t>{3, 3}));
  run("formatMessDraw", "");
  EXPECT_EQ(main.drawn, 0);
  struct Step {
    uint32_t advance;
    int32_t drawn, answer;
  };
  // 10 ms per character; each pause point holds one period.
  for (const Step& s :
       std::vector<Step>{{15, 1, 1}, {25, 3, 1}, {10, 3, 1}, {10, 4, 1}, {10, 5, 1}, {0, 5, 0}}) {
    clock.advance(s.advance);
    run("setMessDraw", "%0");
    EXPECT_EQ(main.drawn, s.drawn) << clock.now();
    EXPECT_EQ(intVar(0), s.answer) << clock.now();
  }
}

TEST_F(MessageCommandTest, TheRevealWrapsWithTheClock) {
  settings().MessageFade = 1;
  settings().PointWait = 0;
  settings().current.TextSpeed = 100;
  clock.advance(0xFFFFFFFFu - 1000 - 150);  // 150 ms before the clock wraps
  handOffText("abcd", 5, 5, 0);
  run("formatMessDraw", "");
  TextLayer& main = textLayer(TextLayerId::Main);
  EXPECT_EQ(main.chars()[0].diffuse, kCharHidden);
  clock.advance(250);  // past the wrap: 250 ms after the start
  run("setMessDraw", "%0");
  // The elapsed time counts as 250 across the wrap, so at 100 ms per character two are drawn and
  // the reveal is not finished.
  EXPECT_EQ(main.drawn, 2);
  EXPECT_EQ(intVar(0), 1);
  clock.advance(300);
  run("setMessDraw", "%0");
  // At 550 ms all four are drawn. The first, revealed at 100 ms, has had more than 256 ms to fade
  // in.
  EXPECT_EQ(main.drawn, 4);
  EXPECT_EQ(main.chars()[0].diffuse, kCharShown);  // faded in over 256 ms
  // endMessDraw finishes the fade at once: the cursor reaches the end and the last character is
  // fully shown.
  run("endMessDraw", "");
  EXPECT_EQ(main.fadeCursor, 4);
  EXPECT_EQ(main.chars()[3].diffuse, kCharShown);
  EXPECT_EQ(main.firstUnrevealed, 0);  // no line wait: the next reveal starts at 0
}

TEST_F(MessageCommandTest, SpeedZeroShowsEverythingAtOnce) {
  settings().current.TextSpeed = 0;
  handOffText("abc", 5, 5, 0);
  run("formatMessDraw", "");
  run("setMessDraw", "%0");
  EXPECT_EQ(intVar(0), 0);
  EXPECT_EQ(textLayer(TextLayerId::Main).drawn, 3);
}

TEST_F(MessageCommandTest, TheLogRingWrapsKeepsAndCountsItsEntries) {
  MessageLog& log = messageLog();
  // 199 is the last slot of a 200-entry ring, so the next clear wraps the current entry to 0.
  log.current = 199;
  log.currentEntry().text = "old";
  run("clearMess", "0");
  EXPECT_EQ(log.current, 0u);
  EXPECT_EQ(log.used, 2);
  log.currentEntry().text = "kept";
  // Argument 1 empties the current entry in place instead of moving on.
  run("clearMess", "1");
  EXPECT_EQ(log.current, 0u);
  EXPECT_TRUE(log.currentEntry().text.empty());
  // The used count stops at the ring size however many clears follow.
  for (int i = 0; i < 300; ++i) run("clearMess", "0");
  EXPECT_EQ(log.used, 200);

  // clearMess2: a page wait clears; bit 2 of the blank-line wait commits and moves a line on.
  handOffText("ab", 5, 5, 0);
  messageFlow().waitKind = 1;
  messageFlow().pages = 1;
  // A line wait plus bit 2 of the blank-line wait makes clearMess2 commit the entry and count a
  // line, without clearing the layer.
  messageLayout().blankLineWait = 4;
  const size_t before = log.current;
  const int32_t line = messageFlow().line;
  run("clearMess2", "0");
  EXPECT_EQ(log.current, (before + 1) % 200);
  EXPECT_EQ(messageFlow().line, line + 1);
  EXPECT_EQ(textLayer(TextLayerId::Main).total, 2);  // the layers stay
  // A page wait clears the layer and resets the line counter.
  messageFlow().waitKind = 2;
  run("clearMess2", "0");
  EXPECT_EQ(messageFlow().line, 0);
  EXPECT_EQ(textLayer(TextLayerId::Main).total, 0);

  // formatMess resets the ring to a single entry at slot 0.
  run("formatMess", "");
  EXPECT_EQ(log.current, 0u);
  EXPECT_EQ(log.used, 1);
}

TEST_F(MessageCommandTest, SettersAndGetters) {
  settings().TextSpeed = 30;
  // With -1 first, the current speed takes the stored TextSpeed 30, while getMessSpeed reads back
  // the second argument, 40.
  run("setMessSpeed", "-1,40");
  EXPECT_EQ(settings().current.TextSpeed, 30);
  run("getMessSpeed", "%0");
  EXPECT_EQ(intVar(0), 40);
  run("getMessLast", "%0,%1");  // nothing placed
  EXPECT_EQ(intVar(0), 0);
  EXPECT_EQ(intVar(1), 0);
  handOffText("ab", 5, 5, 0);
  run("getMessLast", "%0,%1");
  // 13 + 26 = 39: b's cell at 13 plus 26.
  EXPECT_EQ(intVar(0), 13 + 26);
  EXPECT_EQ(intVar(1), 0);
  run("setWindowVisible", "3");
  run("getWindowVisible", "%0");
  EXPECT_EQ(intVar(0), 3);
  run("getPage", "%0");
  EXPECT_EQ(intVar(0), 0);
  // An unknown label is reported and leaves the post-wait label unset.
  run("sufMessGosub", "\"*nowhere\"");
  EXPECT_EQ(reportLines(), (test::Strings{"ラベルが存在しません"}));
  EXPECT_EQ(interp().sufMessLabel, 0u);
}

TEST_F(MessageCommandTest, CapacitiesLimitTheLayers) {
  run("setMessCreate", "2,0");
  // With room for two characters, the third is walked but not placed.
  handOffText("abc", 5, 5, 0);
  EXPECT_EQ(textLayer(TextLayerId::Main).total, 2);
  EXPECT_EQ(messageFlow().column, 0);  // the line ended; all three were walked
  // A negative capacity is refused, and the layer keeps its capacity of 2.
  run("setMessCreate", "-1,0");
  EXPECT_EQ(textLayer(TextLayerId::Main).capacity(), 2);  // refused; the old layer stays
}

}  // namespace
}  // namespace tsumugi
