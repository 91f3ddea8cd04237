// Control flow through whole scripts: branches, loops, subroutines, jumps across files.
#include <gtest/gtest.h>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "support/command_helpers.h"
#include "support/engine_fixture.h"

namespace tsumugi {
namespace {

using Strings = std::vector<std::string>;

class ControlTest : public test::EngineTest {};

// Each case runs a fresh script with a set to 1, 2 or 3, checking that exactly one branch of the
// chain runs and that "after" always follows.
TEST_F(ControlTest, IfChainsAcrossLines) {
  struct Case {
    int a;
    Strings expected;
  };
  for (const Case& c :
       {Case{1, {"one", "after"}}, Case{2, {"two", "after"}}, Case{3, {"other", "after"}}}) {
    ASSERT_TRUE(run({{"script/0.txt", "int a = " + std::to_string(c.a) +
                                          "\n"
                                          "if (%a == 1) rec \"one\"\n"
                                          "elseif (%a == 2) rec \"two\"\n"
                                          "else rec \"other\"\n"
                                          "rec \"after\"\n"}}));
    EXPECT_EQ(recorded(), c.expected) << "a = " << c.a;
    EXPECT_TRUE(boxTexts().empty());
  }
}

TEST_F(ControlTest, IfGovernsTheRestOfItsLine) {
  ASSERT_TRUE(
      run({{"script/0.txt", "if (0) rec 1 : rec 2\nrec 3\nif (1) rec 4 : rec 5\nif\nrec 6\n"}}));
  EXPECT_EQ(recorded(), (Strings{"3", "4", "5", "6"}));
  EXPECT_EQ(boxTexts(), (Strings{"式が不正です\r\nscript/0.txt[4] if"}));
}

TEST_F(ControlTest, NestedLoops) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "int i, j\n"
                    "for %i, 1, 3\n"
                    "for %j, 1, 2 : rec %i * 10 + %j : next\n"
                    "next\n"
                    "rec \"end\", %i, %j\n"}}));
  // When the loops end, each variable is one step past its end value: i is 4 and j is 3.
  EXPECT_EQ(recorded(), (Strings{"11", "12", "21", "22", "31", "32", "end 4 3"}));
}

TEST_F(ControlTest, LoopsThatNeverRunSkipToTheirOwnNext) {
  // The first loop counts from 1 to 3 by -1, so its body never runs. The skip passes over the
  // inner for/next pair and a text line to the loop's own next. The one-line loop from 5 to 1
  // skips to the next on its own line, and "after" then runs.
  ASSERT_TRUE(run({{"script/0.txt",
                    "int i, j\n"
                    "for %i, 1, 3, -1\n"
                    "rec \"body\"\n"
                    "for %j, 1, 2\n"
                    "rec \"inner\"\n"
                    "next\n"
                    "\xe3\x81\x82 text is passed over too\n"
                    "next\n"
                    "for %i, 5, 1 : rec \"no\" : next : rec \"after\"\n"}}));
  EXPECT_EQ(recorded(), (Strings{"after"}));
}

TEST_F(ControlTest, BreakAndContinue) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "int i\n"
                    // break before any next: left through the next.
                    "for %i, 1, 5\n"
                    "rec %i\n"
                    "break\n"
                    "rec \"not\"\n"
                    "next\n"
                    // break once the exit is known.
                    "for %i, 1, 5 : if (%i == 3) break\n"
                    "rec %i\n"
                    "next\n"
                    // continue skips the rest of the body.
                    "for %i, 1, 4 : if (%i \\ 2 * 2 == %i) continue\n"
                    "rec %i\n"
                    "next\n"
                    "rec \"end\"\n"}}));
  EXPECT_EQ(recorded(), (Strings{"1", "1", "2", "1", "3", "end"}));
}

TEST_F(ControlTest, ContinueEndingTheLoopBeforeItsNextRan) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "int i\n"
                    "for %i, 1, 1\n"
                    "continue\n"
                    "rec \"not\"\n"
                    "next\n"
                    "rec \"end\", %i\n"}}));
  // In a loop of one pass, continue ends the loop as its next would, leaving i at 2.
  EXPECT_EQ(recorded(), (Strings{"end 2"}));
}

TEST_F(ControlTest, ErasedLoopVariableEndsTheLoop) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "int i\n"
                    "for %i, 1, 3\n"
                    "rec %i\n"
                    "variableErase %i\n"
                    "next\n"
                    "rec \"end\"\n"}}));
  EXPECT_EQ(recorded(), (Strings{"1", "end"}));
  ASSERT_EQ(boxTexts().size(), 1u);
  EXPECT_EQ(boxTexts()[0], "数値変数が不正です\r\nscript/0.txt[5] next");
}

TEST_F(ControlTest, LoopAndCallMisuseIsReported) {
  // Each misused statement is reported with its line, and execution goes on to the next line.
  ASSERT_TRUE(
      run({{"script/0.txt",
            "next\nbreak\ncontinue\nreturn\ngoto *nowhere\nundefsub nobody\nrec \"end\"\n"}}));
  EXPECT_EQ(recorded(), (Strings{"end"}));
  EXPECT_EQ(boxTexts(), (Strings{"対応する for がありません\r\nscript/0.txt[1] next",
                                 "対応する for がありません\r\nscript/0.txt[2] break",
                                 "対応する for がありません\r\nscript/0.txt[3] continue",
                                 "gosub が一度も実行されていません\r\nscript/0.txt[4] return",
                                 "*nowhereラベルが存在しません\r\nscript/0.txt[5] goto",
                                 "nobody登録されていません\r\nscript/0.txt[6] undefsub"}));
}

TEST_F(ControlTest, SubroutinesAcrossFiles) {
  // A label can be found in any script file. The gosub from 0.txt runs *inA in 1.txt and returns
  // mid-line. end in a.txt stops the script before rec "not".
  ASSERT_TRUE(
      run({{"script/0.txt", "rec \"start\" : gosub *inA : rec \"back in 0\"\ngoto *inB\n"},
           {"script/1.txt", "*inA\nrec \"in 1\"\ngosub *inC\nreturn\n"},
           {"script/a.txt", "*inB\nrec \"in a\"\ngosub *inC\nrec \"end of a\"\nend\nrec \"not\"\n"},
           {"script/c.txt", "*inC\nrec \"in c\"\nreturn\n"}}));
  EXPECT_EQ(recorded(),
            (Strings{"start", "in 1", "in c", "back in 0", "in a", "in c", "end of a"}));
  EXPECT_TRUE(boxTexts().empty());
}

TEST_F(ControlTest, ReturnWithALabelJumpsThere) {
  ASSERT_TRUE(run({{"script/0.txt", "gosub *sub\nrec \"not\"\n*there\nrec \"there\"\nreturn\n"},
                   {"script/s.txt", "*sub\nreturn *there\n"}}));
  EXPECT_EQ(recorded(), (Strings{"there"}));
  EXPECT_EQ(boxTexts(), (Strings{"gosub が一度も実行されていません\r\nscript/0.txt[5] return"}));
}

TEST_F(ControlTest, LoopsLeftOpenInASubroutineAreDroppedByReturn) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "int i, j\n"
                    "for %i, 1, 2\n"
                    "gosub *sub\n"
                    "next\n"
                    "rec \"end\", %i\n"
                    "end\n"
                    "*sub\n"
                    "for %j, 1, 9\n"
                    "rec %i * 10 + %j\n"
                    "return\n"}}));
  // Each call opens the loop on j but returns after one pass. return drops that loop, so the outer
  // next goes on and i ends at 3.
  EXPECT_EQ(recorded(), (Strings{"11", "21", "end 3"}));
}

TEST_F(ControlTest, DefinedCommandsWithParameters) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "int a, b\n"
                    "string s, t\n"
                    "add 1 + 2, 3, word, \"quoted\" + \"!\"\n"
                    "add , , , \n"
                    "undefsub add\n"
                    "add 1\n"
                    "end\n"
                    "defsub add\n"
                    "*add\n"
                    "getParam %a = 7, %b, $s = \"dflt\", $t\n"
                    "rec %a, %b, $s, $t\n"
                    "return\n"}}));
  EXPECT_EQ(recorded(), (Strings{"3 3 word quoted!", "7 0 dflt "}));
  ASSERT_EQ(boxTexts().size(), 1u);
  EXPECT_EQ(boxTexts()[0], "未対応の命令です\r\nscript/0.txt[6] add");
}

TEST_F(ControlTest, LabelExistAndEnd) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "int r\nlabelExist %r, *here : rec %r\nlabelExist %r, *gone : rec %r\nend\nrec "
                    "9\n*here\n"}}));
  // labelExist gives 1 for an existing label and 0 for a missing one. end sets the exit flag, so
  // rec 9 never runs.
  EXPECT_EQ(recorded(), (Strings{"1", "0"}));
  EXPECT_EQ(interp().exitFlag, 1);
}

// A statement keeps what it made of its text at its first run (the command its name found, its
// parsed arguments); each case runs statements again after something they read has changed, and
// must give what reading them afresh gives.
struct KeptCase {
  const char* name;
  std::string script;
  Strings recorded;
  Strings boxes;
};

// Names each parameterised case by its name field in gtest's output.
void PrintTo(const KeptCase& c, std::ostream* os) {
  *os << c.name;
}

class KeptStatementTest : public test::EngineTest,
                          public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptStatementTest, SeesWhatChangedSinceItsLastRun) {
  const KeptCase& c = GetParam();
  ASSERT_TRUE(run({{"script/0.txt", c.script}}));
  EXPECT_EQ(recorded(), c.recorded);
  EXPECT_EQ(boxTexts(), c.boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptStatementTest,
    ::testing::Values(
        KeptCase{"ErasedAndDeclaredAgain",
                 "int n = 1, t, k\n"
                 "string s = \"a\"\n"
                 "for %k, 1, 2\n"
                 "cal %t = %n + 10, %n += 1, $s += \"b\"\n"
                 "rec %t, %n, $s\n"
                 "variableErase %n : variableErase $s\n"
                 "int other : int n = 5 : string s = \"x\"\n"
                 "next\n",
                 {"11 2 ab", "15 6 xb"},
                 {}},
        KeptCase{"ErasedAndNotDeclaredAgain",
                 "int n = 1, t, k\n"
                 "for %k, 1, 2\n"
                 "cal %t = %n + 10, %n += 1\n"
                 "rec %t\n"
                 "variableErase %n\n"
                 "next\n",
                 {"11", "11"},
                 {"%n + 10 ※数値変数が不正です\r\nscript/0.txt[3] cal",
                  "script/0.txt[2] %n += 1 ※数値変数が不正です"}},
        KeptCase{"LoopVariableErasedAndDeclaredAgain",
                 "int i\n"
                 "for %i, 1, 3\n"
                 "rec %i\n"
                 "if (%i == 2) variableErase %i : int i = 5\n"
                 "next\n"
                 "rec %i\n",
                 {"1", "2", "6"},
                 {}},
        KeptCase{"NumberedThroughAChangingIndex",
                 "int i, t\n"
                 "cal %1 = 10, %2 = 20, %3 = 30\n"
                 "for %i, 1, 3\n"
                 "cal %t = %%i * 2, %%i += 1, $%i = $%i + \"x\" + $(%i)\n"
                 "rec %t\n"
                 "next\n"
                 "rec %1, %2, %3, $1, $2, $3\n"
                 "for %i, 255, 256 : cal %t = %%i + 1 : rec %t : next\n",
                 {"20", "40", "60", "11 21 31 x1 x2 x3", "1", "1"},
                 {"%%i + 1 ※数値変数が不正です\r\nscript/0.txt[8] cal"}},
        KeptCase{"NamedThroughAChangingText",
                 "int a = 1, b = 2, t, k\n"
                 "string name = \"a\"\n"
                 "for %k, 1, 3\n"
                 "cal %t = %$name * 10 : rec %t : cal $name = \"b\"\n"
                 "if (%k == 2) cal $name = \"nosuch\"\n"
                 "next\n",
                 {"10", "20", "20"},
                 {"%$name * 10 ※数値変数が不正です\r\nscript/0.txt[4] cal"}},
        KeptCase{"TextsThatLookNumeric",
                 "string s\n"
                 "int t, k\n"
                 "for %k, 1, 2\n"
                 "cal $s = \"123\" + 1, %t = %(\"1\" + \"2\") + 1 : rec $s, %t\n"
                 "cal $s = $(7)3 : rec $s\n"
                 "cal $s = 1.50 : rec $s\n"
                 "cal $s = .5, %t = '7' : rec $s, %t\n"
                 "if (\"0\") rec \"no\"\n"
                 "if ('1') rec \"no\"\n"
                 "if (0x10 == 16) rec \"hex\"\n"
                 "next\n",
                 {"23 13", "007", "007", ".5 13", "hex", "23 13", "007", "007", ".5 13", "hex"},
                 {}},
        KeptCase{"ReturnIntoTheMiddleOfALine",
                 "int n, k\n"
                 "for %k, 1, 2\n"
                 "cal %n += 100 : gosub *sub : cal %n += 1 : rec %n\n"
                 "next\n"
                 "end\n"
                 "*sub\n"
                 "cal %n *= 2\n"
                 "return\n",
                 {"201", "603"},
                 {}},
        KeptCase{"NameDefinedAndUndefinedBetweenRuns",
                 "int k, p\n"
                 "for %k, 1, 3\n"
                 "greet %k\n"
                 "if (%k == 1) undefsub greet\n"
                 "if (%k == 2) defsub greet\n"
                 "next\n"
                 "end\n"
                 "*greet\n"
                 "getParam %p\n"
                 "rec \"hello\", %p\n"
                 "return\n",
                 {"hello 1", "hello 3"},
                 {"未対応の命令です\r\nscript/0.txt[3] greet"}},
        KeptCase{"PassedOverByTheForSkipBeforeAndAfterRunning",
                 "int j, i, n\n"
                 "for %j, 1, 2\n"
                 "for %i, %j, 1 : cal %n += 1 : rec \"a\", %n : next\n"
                 "for %i, 2, %j : cal %n += 10 : rec \"b\", %n : next\n"
                 "next\n",
                 {"a 1", "b 11"},
                 {}},
        KeptCase{"ConditionsReadAtEveryRun",
                 "int k, z = 1, n = 4\n"
                 "for %k, 1, 3\n"
                 "if (%k == 2) rec \"two\"\n"
                 "elseif (%k > 2) rec \"more\"\n"
                 "else rec \"one\"\n"
                 "if (%n / %z == 4) rec \"four\"\n"
                 "cal %z = 0\n"
                 "next\n",
                 {"one", "four", "two", "more"},
                 {"(%n / %z == 4) ※0 で除算しようとしました\r\nscript/0.txt[6] if",
                  "(%n / %z == 4) ※0 で除算しようとしました\r\nscript/0.txt[6] if"}}));

TEST_F(ControlTest, FileJumpChecksItsArguments) {
  ASSERT_TRUE(
      run({{"script/0.txt",
            "fileJump \"\", 3\nfileJump \"script/x.txt\", 0\nfileJump \"script/x.txt\", 4\n"}}));
  EXPECT_EQ(boxTexts(), (Strings{"ファイルか行数が不正です\r\nscript/0.txt[1] fileJump",
                                 "ファイルか行数が不正です\r\nscript/0.txt[2] fileJump"}));
  EXPECT_EQ(interp().jumpMode, JumpMode::TargetLine);
  EXPECT_EQ(interp().restoreHash, crc64("script/x.txt"));
  EXPECT_EQ(interp().restoreLine, 3);
}

TEST_F(ControlTest, FileJumpRunsForwardToItsLineThenCallsLoadLabel) {
  // Text lines are passed over instead of stopping the run, so the jump can run forward through
  // x.txt.
  test::passTextLinesOver();
  ASSERT_TRUE(run(
      {{"script/0.txt", "fileJump \"script/x.txt\", 4\ngoto *x\n*load_lb\nrec \"load_lb\"\nend\n"},
       {"script/x.txt", "*x\n\xe3\x81\x82 early\n\n\xe3\x81\x84 target\n\nrec \"not\"\n"}}));
  EXPECT_EQ(recorded(), (Strings{"load_lb"}));
  EXPECT_EQ(interp().jumpMode, JumpMode::Off);
  EXPECT_EQ(interp().restoreHash, 0u);
}

}  // namespace
}  // namespace tsumugi

namespace tsumugi {
namespace {

// The jump-mode commands reach the mode system through its hooks.
class JumpModeTest : public test::EngineTest {
 protected:
  // Restores the default hooks, so hooks set in one test do not reach the next.
  void TearDown() override {
    hooks() = EngineHooks();
    test::EngineTest::TearDown();
  }
};

TEST_F(JumpModeTest, SetJumpStopsTheModesAndRunsToTheNextUnreadText) {
  std::vector<std::string> calls;
  hooks().stopAutoAndSkip = [&] { calls.push_back("stop"); };
  hooks().jumpEnd = [&] {
    calls.push_back("jumpEnd");
    interp().jumpMode = JumpMode::Off;
  };
  ASSERT_TRUE(run(
      {{"script/0.txt", "setJump\nrec \"after setJump\"\n\xe3\x81\x82\n\nrec \"after text\"\n"}}));
  // setJump calls stopAutoAndSkip and then runs on to the next text line, where jumpEnd is called.
  // Because the hook turns the jump mode off, the script goes on after the text.
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "jumpEnd"}));
  EXPECT_EQ(recorded(), (std::vector<std::string>{"after setJump", "after text"}));
}

TEST_F(JumpModeTest, StopModeCommitsAndEndsARunningJump) {
  std::vector<std::string> calls;
  hooks().stopAutoAndSkip = [&] { calls.push_back("stop"); };
  hooks().commitAll = [&] { calls.push_back("commit"); };
  // Without a jumpEnd hook the jump ends with the restore completion: load_lb is called without
  // a script switch (resume flag 2). The completion resets the token index to 0, so the call
  // returns to the third token pair of the line: stopMode runs again, now with no jump to end.
  ASSERT_TRUE(run({{"script/0.txt",
                    "stopMode : rec \"no jump\"\nsetJump : stopMode : rec "
                    "\"resumed\"\nend\n*load_lb\nrec \"load_lb\"\nreturn\n"}}));
  // The calls come from the first stopMode, from setJump, from the second stopMode together with
  // its commit, and from that stopMode running again after load_lb returns.
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "stop", "stop", "commit", "stop"}));
  EXPECT_EQ(recorded(), (std::vector<std::string>{"no jump", "load_lb", "resumed"}));
  EXPECT_EQ(interp().jumpMode, JumpMode::Off);
}

}  // namespace
}  // namespace tsumugi

namespace tsumugi {
namespace {

class ReturnTest : public test::EngineTest {};

TEST_F(ReturnTest, AnEmptyTextReturnsAndAMissingLabelIsReported) {
  ASSERT_TRUE(run({{"script/0.txt",
                    "string s\n"
                    "gosub *sub : rec \"back 1\"\n"
                    "cal $s = \"*gone\"\n"
                    "gosub *sub : rec \"back 2\"\n"
                    "missing\n"
                    "end\n"
                    "defsub missing\n"
                    "*sub\n"
                    "return $s\n"}}));
  // return with an empty text returns to the call like a plain return. With "*gone", the missing
  // label is reported and the script continues at the call.
  EXPECT_EQ(recorded(), (std::vector<std::string>{"back 1", "back 2"}));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                            "*goneラベルが存在しません\r\n" + ulltos32(crc64("script/0.txt")) +
                                "[4]\r\nscript/0.txt[9] return",
                            "missingラベルが存在しません\r\nscript/0.txt[5] missing"}));
}

}  // namespace
}  // namespace tsumugi
