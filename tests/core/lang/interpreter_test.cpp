// The interpreter loop: statements, text lines, speaker names, dispatch order, script switches,
// calls across files, error reports with their context, start-up failures.
#include "core/lang/interpreter.h"

#include <gtest/gtest.h>

#include <random>

#include "core/convert/convert.h"
#include "core/lang/control.h"
#include "core/lang/random.h"
#include "core/runtime/commands.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/message_log.h"
#include "platform/clock.h"
#include "support/archive_fixture.h"
#include "support/command_helpers.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::sj;

// Each test handler and the message-line hook append to this log in the order they run. SetUp
// clears it, and each test compares it whole.
std::vector<std::string> g_events;

// Appends "rec" followed by the argument text exactly as given. For "rec 1" the text is " 1", so
// the log gets "rec 1"; a bare "rec" records just "rec".
void recCommand(const NativeCall& c) {
  g_events.push_back("rec" + std::string(c.text));
}
// Finds the label by the CRC-32 of the trimmed argument and jumps to it. The jump drops the rest
// of the current line's statements; a missing label fails the test instead of being reported.
void jmpCommand(const NativeCall& c) {
  const LabelRecord* label = findLabel(crc32(std::string(trimSpace(c.text))));
  ASSERT_NE(label, nullptr);
  jumpToLabel(*label);
}
// Pushes a call to the label, which returnFromCall later pops. Both assert success, so an unknown
// label or an unmatched "ret" fails the test.
void callCommand(const NativeCall& c) {
  ASSERT_TRUE(callLabel(crc32(std::string(trimSpace(c.text)))));
}
void retCommand(const NativeCall&) {
  ASSERT_TRUE(returnFromCall());
}
// Setting exitFlag ends the loop once this command returns, so later statements on the same line
// never run.
void stopCommand(const NativeCall&) {
  interp().exitFlag = 1;
}
// These two store the label hashes that the loop calls before and after a text block, as
// PreAndPostMessageLabels shows.
void preCommand(const NativeCall& c) {
  interp().preMessLabel = crc32(std::string(trimSpace(c.text)));
}
void sufCommand(const NativeCall& c) {
  interp().sufMessLabel = crc32(std::string(trimSpace(c.text)));
}

// Handlers that keep a parsed form of their own and record whose form they find: a statement's
// kept form belongs to the command that made it.
struct KeptBy final : ParsedArguments {
  // The name of the handler that created this form, compared later by whichever handler finds it.
  explicit KeptBy(std::string h) : handler(std::move(h)) {}
  std::string handler;
};
// The call must carry a slot for a kept form. The first run of a statement fills an empty slot
// with this handler's own KeptBy. Every run then logs whose form it found, and a form of another
// type logs "another form".
void keep(const NativeCall& c, const std::string& self) {
  ASSERT_NE(c.parsed, nullptr);
  if (!*c.parsed) *c.parsed = std::make_unique<KeptBy>(self);
  const auto* kept = dynamic_cast<const KeptBy*>(c.parsed->get());
  g_events.push_back(self + " finds " + (kept ? kept->handler : "another form"));
}
void keepA(const NativeCall& c) {
  keep(c, "A");
}
void keepB(const NativeCall& c) {
  keep(c, "B");
}
// Both entries share the name "keep", so registering kKeepB replaces kKeepA under the same hash.
constexpr CommandEntry kKeepA = textCommand("keep", keepA);
constexpr CommandEntry kKeepB = textCommand("keep", keepB);
// Re-registers "keep" while the script is running, so a statement that already ran meets a
// different command on its next run.
void swapCommand(const NativeCall&) {
  registerCommand(kKeepB);
}

// SetUp registers all of these before each test. The "keep" entries are left out, so only the test
// that needs them registers one.
constexpr CommandEntry kTestCommands[] = {
    textCommand("rec", recCommand),   textCommand("jmp", jmpCommand),
    textCommand("call", callCommand), textCommand("ret", retCommand),
    textCommand("stop", stopCommand), textCommand("pre", preCommand),
    textCommand("suf", sufCommand),   textCommand("swap", swapCommand),
};

class InterpreterTest : public ::testing::Test {
 protected:
  // The hook logs the line's text from the resume offset onward. For "【Aya】Hello" this leaves
  // "Hello", so the speaker name is not logged. The offset is clamped to the text size so an
  // offset past the end yields an empty entry rather than throwing.
  void SetUp() override {
    test::resetTestEngine();
    g_events.clear();
    for (const CommandEntry& entry : kTestCommands) registerCommand(entry);
    hooks().messageLine = [](std::string_view text, uint32_t next, uint32_t afterNext,
                             uint32_t resume) {
      g_events.push_back("text:" + std::string(text.substr(std::min<size_t>(resume, text.size()))));
      return MessageLineResult{true, true};
    };
  }
  void TearDown() override { resetEngine(); }

  // Packs the scripts (UTF-8 texts) and runs start-up and the loop; the state stays for checks.
  bool run(const std::map<std::string, std::string>& scripts) {
    // Scripts are written in UTF-8 for readability and stored as Shift-JIS in script.dat. A
    // start-up failure returns false before the loop runs, so any boxes come from start-up alone.
    std::map<std::string, std::string> sjis;
    for (const auto& [path, text] : scripts) sjis[path] = sj(text);
    dir.write("script.dat", test::buildScriptArchive(sjis));
    if (!startEngine()) return false;
    runInterpreterLoop();
    return true;
  }

  test::TempGameDir dir;
  test::CaptureIo io;
};

// "jmp after" skips "rec 5" on its own line and the whole "rec 6" line. "*after" produces no
// event, so the log resumes at "rec 7".
TEST_F(InterpreterTest, StatementsRunLeftToRightAndJumpSkipsTheRest) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "rec 1 : rec 2 : rec 3\nrec 4 : jmp after : rec 5\nrec 6\n*after\nrec 7\n"}}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"rec 1", "rec 2", "rec 3", "rec 4", "rec 7"}));
}

// The unknown command costs one Error box, and the statements after it still run. The context
// reads "script/0.txt[2] nosuch" (1-based line, then the command). The same text is appended to
// Information.txt with a line feed.
TEST_F(InterpreterTest, UnregisteredCommandReportsAndGoesOn) {
  ASSERT_TRUE(run({{"script/0.txt", "rec 1\nrec 2 : nosuch 5 : rec 3\n"}}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"rec 1", "rec 2", "rec 3"}));
  ASSERT_EQ(io.boxes.shown().size(), 1u);
  EXPECT_EQ(io.boxes.shown()[0].caption, "Error");
  EXPECT_EQ(io.boxes.shown()[0].icon, MessageBoxIcon::Error);
  EXPECT_EQ(io.boxes.shown()[0].text, sj("未対応の命令です") + "\r\nscript/0.txt[2] nosuch");
  EXPECT_EQ(dir.read("Information.txt"), io.boxes.shown()[0].text + "\n");
}

// A leading digit makes "1 apple" a text line, and the label line emits nothing. A speaker name
// alone on its line applies to the text on the next line.
TEST_F(InterpreterTest, TextLinesLabelLinesAndSpeakerNames) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "*top\n"
                    "1 apple\n"
                    "\n"
                    "【Aya】Hello\n"
                    "\n"
                    "【Ben】\n"
                    "(Ben speaks)\n"
                    "\n"
                    "rec end\n"}}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"text:1 apple", "text:Hello", "text:(Ben speaks)",
                                                "rec end"}));
  EXPECT_TRUE(io.boxes.shown().empty());
}

TEST_F(InterpreterTest, SpeakerNameGoesToTheLogEntryAndBlocksAreMarkedRead) {
  ASSERT_TRUE(run({{"script/0.txt", "【Aya】Hi\n\n\xe3\x81\x82\n"}}));
  EXPECT_EQ(messageLog().currentEntry().name, "Aya");
  AlreadyReadTable expected{{0, 1}, {2, 1}};
  EXPECT_EQ(alreadyReadTables()[crc64("script/0.txt")], expected);
}

// Start-up seeds the generator with the clock's seconds since the epoch, so a run on the virtual
// clock draws the same numbers every time.
TEST_F(InterpreterTest, StartUpSeedsTheRandomGeneratorFromTheClock) {
  // The seed expects kVirtualStartSeconds + 5, so advancing 5500 counts as five whole seconds. The
  // number is drawn and the clock restored before any assertion, so a failed start cannot leave
  // the virtual clock installed.
  VirtualClock virtualClock;
  virtualClock.advance(5500);
  setClock(&virtualClock);
  const bool started = run({{"script/0.txt", "rec 0\n"}});
  const uint32_t drawn = nextRandom();
  setClock(nullptr);
  ASSERT_TRUE(started);
  std::mt19937 expected(VirtualClock::kVirtualStartSeconds + 5);
  EXPECT_EQ(drawn, expected());
}

// resetInterpreter clears the first run's state. The second archive lacks script/0.txt, and
// startEngine refuses with a single box.
TEST_F(InterpreterTest, ScriptOneIsOptionalAndScriptZeroRequired) {
  EXPECT_TRUE(run({{"script/0.txt", "rec 0\n"}}));
  resetInterpreter();
  EXPECT_FALSE(run({{"script/1.txt", "rec 1\n"}}));
  ASSERT_EQ(io.boxes.shown().size(), 1u);
  EXPECT_EQ(io.boxes.shown()[0].text, sj("開始スクリプトが読み込めませんでした"));
}

// The calls nest: 0 calls 1, 1 calls y, and y returns to the rest of 1's line. Each "ret" resumes
// the statement after its own call, even across three files.
TEST_F(InterpreterTest, CallsAcrossThreeFilesReturnToTheirCallers) {
  ASSERT_TRUE(run({{"script/0.txt", "rec a : call inOne : rec b\ncall inX\nrec c\n"},
                   {"script/1.txt", "*inOne\nrec one : call inY : rec one-back\nret\n"},
                   {"script/x.txt", "*inX\nrec x\nret\n"},
                   {"script/y.txt", "*inY\nrec y\nret\n"}}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"rec a", "rec one", "rec y", "rec one-back",
                                                "rec b", "rec x", "rec c"}));
}

// The report lists each active call: the caller's file and line ([3], the "call sub" line) and
// then the failing line in s.txt. In this case files are named by the base-32 text of their path
// hash.
TEST_F(InterpreterTest, ErrorContextNamesEveryActiveCall) {
  ASSERT_TRUE(
      run({{"script/0.txt", "rec\n\ncall sub\n"}, {"script/s.txt", "*sub\nrec\nbad\nret\n"}}));
  ASSERT_EQ(io.boxes.shown().size(), 1u);
  std::string sub = ulltos32(crc64("script/s.txt"));
  EXPECT_EQ(io.boxes.shown()[0].text, sj("未対応の命令です") + "\r\n" +
                                          ulltos32(crc64("script/0.txt")) + "[3]\r\n" + sub +
                                          "[3] bad");
}

// "defsub mine" turns "mine" into a command that calls *mine with the arguments. The error inside
// is reported under "mine". After "ret", "rec after" runs, and "stop" keeps the loop out of the
// defsub and label lines.
TEST_F(InterpreterTest, DefinedCommandCallsItsLabelWithArguments) {
  ASSERT_TRUE(
      run({{"script/0.txt", "mine 1, \"two\" : rec after\nstop\ndefsub mine\n*mine\nbad\nret\n"}}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"rec after"}));
  ASSERT_EQ(io.boxes.shown().size(), 1u);
  EXPECT_EQ(io.boxes.shown()[0].text.substr(0, 5), "mine ");
}

// The 300-byte arguments are refused with one report. The label body ("rec inside") never runs,
// yet the next statement on the line does.
TEST_F(InterpreterTest, DefinedCommandArgumentsOverTheBufferAreRefused) {
  std::string longArgs(300, 'x');
  ASSERT_TRUE(
      run({{"script/0.txt",
            "mine " + longArgs + " : rec after\nstop\ndefsub mine\n*mine\nrec inside\nret\n"}}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"rec after"}));
  ASSERT_EQ(io.boxes.shown().size(), 1u);
}

TEST_F(InterpreterTest, PreAndPostMessageLabels) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "pre before : suf after\n"
                    "\xe3\x81\x82 one\n"
                    "\n"
                    "stop\n"
                    "*before\nrec pre\nret\n"
                    "*after\nrec suf\nret\n"}}));
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"rec pre", "text:" + sj("\xe3\x81\x82 one"), "rec suf"}));
}

// A name registered again between two runs of a statement: the statement runs the command now
// registered, which starts from no kept form.
TEST_F(InterpreterTest, KeptStatementRunsTheCommandRegisteredNow) {
  // The same "keep 1" statement runs three times. A makes its form on the first run and finds it
  // on the second. After "swap", B meets an empty slot and makes its own form.
  registerCommand(kKeepA);
  ASSERT_TRUE(
      run({{"script/0.txt", "call sub : call sub : swap : call sub : stop\n*sub\nkeep 1\nret\n"}}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"A finds A", "A finds A", "B finds B"}));
}

// "stop" ends both the line and the script: "rec 2" and "rec 3" never run.
TEST_F(InterpreterTest, ExitFlagEndsTheLoopAfterTheCommand) {
  ASSERT_TRUE(run({{"script/0.txt", "rec 1 : stop : rec 2\nrec 3\n"}}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"rec 1"}));
}

}  // namespace
}  // namespace tsumugi
