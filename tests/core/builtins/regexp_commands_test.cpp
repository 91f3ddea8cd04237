// The regular-expression commands on Shift-JIS text: results, empty inputs, the layer's reports.
#include "core/builtins/regexp_commands.h"

#include <gtest/gtest.h>

#include "core/runtime/host_api.h"
#include "support/command_helpers.h"
#include "support/vm_host_api.h"

namespace tsumugi {
namespace {

using test::sj;
using test::Strings;

class RegexpCommandsTest : public test::CommandTest {};

struct TextCase {
  const char* name;
  const char* command;
  const char* text;      // UTF-8
  const char* pattern;   // UTF-8
  const char* expected;  // the string result, or the count as text
};

class RegexpTextTest : public RegexpCommandsTest, public ::testing::WithParamInterface<TextCase> {};

// Count commands write the integer target %0, and the others write the string $0; each case also
// requires that no report was made.
TEST_P(RegexpTextTest, GivesTheLayersResult) {
  const TextCase& c = GetParam();
  strVar(1) = sj(c.text);
  strVar(2) = sj(c.pattern);
  const bool count = std::string(c.command) == "regexp_count";
  runUtf8(c.command, count ? "$1, $2, %0" : "$1, $2, $0");
  EXPECT_TRUE(reportLines().empty());
  EXPECT_EQ(count ? std::to_string(intVar(0)) : sjisToUtf8(strVar(0)), c.expected);
}

// A count is the number of substitutions made, so a pattern without g counts at most 1; "."
// matches a double-byte character as a whole, giving "xx" for two characters.
INSTANTIATE_TEST_SUITE_P(
    Table, RegexpTextTest,
    ::testing::Values(
        TextCase{"CountDoubleByte", "regexp_count", "あいあいう", "s/あ/x/g", "2"},
        TextCase{"CountFirstOnly", "regexp_count", "あいあ", "s/あ/x/", "1"},
        TextCase{"CountNone", "regexp_count", "abc", "s/z/x/g", "0"},
        // 表 is 95 5C: the trail byte is no escape in pattern or subject.
        TextCase{"ReplaceTrailByte", "regexp_replace", "表示表", "s/表/裏/g", "裏示裏"},
        TextCase{"ReplaceGroups", "regexp_replace", "山田 太郎", "s/(\\S+) (\\S+)/$2 $1/",
                 "太郎 山田"},
        TextCase{"ReplaceNoMatchKeepsText", "regexp_replace", "かな", "s/z/x/g", "かな"},
        TextCase{"ReplaceDotIsOneCharacter", "regexp_replace", "あい", "s/./x/g", "xx"},
        TextCase{"TransRange", "regexp_trans", "abcd", "tr/a-c/A-C/", "ABCd"},
        TextCase{"TransDoubleByte", "regexp_trans", "あいう", "tr/あう/アウ/", "アいウ"}),
    [](const auto& info) { return std::string(info.param.name); });

// None of the four commands writes its target or reports when the text or the pattern is empty,
// even when the pattern would not compile, such as "s/(/b/".
TEST_F(RegexpCommandsTest, EmptyTextOrPatternCallsNothingAndStoresNothing) {
  strVar(0) = "keep";
  intVar(0) = 5;
  runUtf8("regexp_replace", "\"\", \"s/a/b/\", $0");
  runUtf8("regexp_trans", "\"abc\", \"\", $0");
  runUtf8("regexp_count", "\"\", \"s/(/b/\", %0");
  runUtf8("regexp_match", "\"abc\", \"\", %0");
  EXPECT_EQ(strVar(0), "keep");
  EXPECT_EQ(intVar(0), 5);
  EXPECT_TRUE(reportLines().empty());
}

// Each report begins with the fixed prefix and carries a non-empty message after it, and no
// failing command writes its target.
TEST_F(RegexpCommandsTest, LayerFailuresAreReportedWithItsMessage) {
  strVar(0) = "keep";
  runUtf8("regexp_replace", "\"abc\", \"s/(/b/\", $0");  // does not compile
  runUtf8("regexp_count", "\"abc\", \"m/a/\", %0");      // wrong form for a substitution
  runUtf8("regexp_trans", "\"abc\", \"s/a/b/\", $0");    // wrong form for a transliteration
  runUtf8("regexp_match", "\"abc\", \"m/[/\", %0");
  runUtf8("regexp_split", "\"abc\", \"/(/\", $0");
  EXPECT_EQ(strVar(0), "keep");
  const Strings messages = reportLines();
  ASSERT_EQ(messages.size(), 5u);
  for (const std::string& m : messages) {
    EXPECT_EQ(m.rfind("正規表現を処理出来ませんでした: ", 0), 0u) << m;
    EXPECT_GT(m.size(), std::string("正規表現を処理出来ませんでした: ").size()) << m;
  }
}

// Reports come in call order: the wrong count, a number given as the first or second argument, and
// an integer variable where a string variable is needed.
TEST_F(RegexpCommandsTest, SharedCommandsCheckTheirArguments) {
  runUtf8("regexp_count", "\"a\", \"s/a/b/\"");
  runUtf8("regexp_replace", "1, \"s/a/b/\", $0");
  runUtf8("regexp_trans", "\"a\", 2, $0");
  runUtf8("regexp_replace", "\"a\", \"s/a/b/\", %0");
  runUtf8("regexp_create", "1");
  EXPECT_EQ(reportLines(), (Strings{"引数の数が不正です", "第一引数が文字列ではありません",
                                    "第二引数が文字列ではありません",
                                    "第三引数の文字列変数が不正です", "引数の数が不正です"}));
}

TEST_F(RegexpCommandsTest, CreateLoadsNothingAndReportsNothing) {
  runUtf8("regexp_create", "");
  EXPECT_TRUE(reportLines().empty());
}

TEST_F(RegexpCommandsTest, HostsGetTheResultsReturned) {
  test::VmHostApi vm;
  vm.call("regexp_replace",
          {test::VmHostApi::text(sj("表と表")), test::VmHostApi::text(sj("s/表/裏/g"))});
  EXPECT_EQ(vm.log, Strings{"'" + sj("裏と裏") + "'"});
  vm.call("regexp_count", {test::VmHostApi::text("aaa"), test::VmHostApi::text("s/a//g")});
  EXPECT_EQ(vm.log, Strings{"3"});
}

// --- regexp_match ------------------------------------------------------------------------------

TEST_F(RegexpCommandsTest, MatchStoresPositionLengthAndBytes) {
  // Position and length are in bytes: three single-byte letters put the match at 3, and two
  // double-byte characters span 4. The string target gets the whole match, not the group.
  runUtf8("regexp_match", "\"abcあいう\", \"m/あ(い)/\", %0, %1, $0");
  EXPECT_EQ(intVar(0), 3);
  EXPECT_EQ(intVar(1), 4);
  EXPECT_EQ(strVar(0), sj("あい"));
  // The "m" before the pattern can be left out, and the length and string targets are optional.
  runUtf8("regexp_match", "\"xyz\", \"/y/\", %2");
  EXPECT_EQ(intVar(2), 1);
  EXPECT_TRUE(reportLines().empty());
}

// With no match the three targets are still written: -1, 0 and an empty string.
TEST_F(RegexpCommandsTest, MatchWithoutAMatchStoresMinusOne) {
  intVar(1) = 9;
  strVar(0) = "stale";
  runUtf8("regexp_match", "\"abc\", \"m/z/\", %0, %1, $0");
  EXPECT_EQ(intVar(0), -1);
  EXPECT_EQ(intVar(1), 0);
  EXPECT_EQ(strVar(0), "");
  EXPECT_TRUE(reportLines().empty());
}

// Three or six arguments fail the count; the later calls check that targets in the wrong order or
// of the wrong kind are refused.
TEST_F(RegexpCommandsTest, MatchChecksItsArguments) {
  runUtf8("regexp_match", "\"a\", \"m/a/\"");
  runUtf8("regexp_match", "\"a\", \"m/a/\", %0, %1, $0, $1");
  runUtf8("regexp_match", "\"a\", \"m/a/\", $0");
  runUtf8("regexp_match", "\"a\", \"m/a/\", %0, $1");
  runUtf8("regexp_match", "\"a\", \"m/a/\", %0, %1, %2");
  EXPECT_EQ(reportLines(),
            (Strings{"引数の数が不正です", "引数の数が不正です", "数値変数が不正です",
                     "数値変数が不正です", "文字列変数が不正です"}));
}

// --- regexp_split ------------------------------------------------------------------------------

TEST_F(RegexpCommandsTest, SplitFillsTargetsWithThePieces) {
  // Three pieces fill $0 to $2; $3 and %0 get no piece and keep their "= value" defaults.
  runUtf8("regexp_split", "\"あ1い22う\", \"/\\d+/\", $0, $1, $2, $3 = \"none\", %0 = 4");
  EXPECT_TRUE(reportLines().empty());
  EXPECT_EQ(strVar(0), sj("あ"));
  EXPECT_EQ(strVar(1), sj("い"));
  EXPECT_EQ(strVar(2), sj("う"));
  EXPECT_EQ(strVar(3), "none");
  EXPECT_EQ(intVar(0), 4);
}

// Integer targets parse their pieces: "x10" is read as 16.
TEST_F(RegexpCommandsTest, SplitIntegerTargetsReadThePieces) {
  runUtf8("regexp_split", "\"10, x10 ,7\", \"/\\s*,\\s*/\", %0, %1, %2");
  EXPECT_EQ(intVar(0), 10);
  EXPECT_EQ(intVar(1), 16);
  EXPECT_EQ(intVar(2), 7);
}

// An empty pattern puts the whole text into the first target; empty text sets the first target to
// "" while a later default stands.
TEST_F(RegexpCommandsTest, SplitOfEmptyTextOrPatternTakesTheTextWhole) {
  runUtf8("regexp_split", "\"a,b\", \"\", $0, $1 = \"d\"");
  EXPECT_EQ(strVar(0), "a,b");
  EXPECT_EQ(strVar(1), "d");
  strVar(2) = "stale";
  runUtf8("regexp_split", "\"\", \"/,/\", $2, %0 = 3");
  EXPECT_EQ(strVar(2), "");
  EXPECT_EQ(intVar(0), 3);
  EXPECT_TRUE(reportLines().empty());
}

TEST_F(RegexpCommandsTest, SplitWithoutPiecesLeavesEveryTargetAtItsDefault) {
  // Only separators: every piece is a trailing empty one and is dropped.
  runUtf8("regexp_split", "\",,,\", \"/,/\", $0 = \"x\", %0 = 6");
  EXPECT_EQ(strVar(0), "x");
  EXPECT_EQ(intVar(0), 6);
}

// Too few arguments, or a target that is no variable, each give their own report.
TEST_F(RegexpCommandsTest, SplitChecksItsArguments) {
  runUtf8("regexp_split", "\"a\", \"/,/\"");
  runUtf8("regexp_split", "\"a\", \"/,/\", nosuch");
  EXPECT_EQ(reportLines(), (Strings{"引数の数が不正です", "変数が不正です"}));
}

}  // namespace
}  // namespace tsumugi
