// The string commands: double-byte characters, boundaries, kana tables, targets, reports.
#include "core/builtins/string_commands.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "core/lang/random.h"
#include "core/runtime/message_log.h"
#include "support/command_helpers.h"
#include "support/vm_host_api.h"

namespace tsumugi {
namespace {

using test::sj;
using test::Strings;

// The fixture adds nothing to CommandTest; it gives the string tests one common name.
class StringCommandsTest : public test::CommandTest {};

// --- len, mid ----------------------------------------------------------------------------------

struct MidCase {
  const char* name;
  const char* text;  // UTF-8
  // start and count are byte offsets and byte counts, not character counts.
  int start;
  int count;
  const char* expected;
};

class MidTest : public StringCommandsTest, public ::testing::WithParamInterface<MidCase> {};

// The preset "stale" shows that an empty result still overwrites the target. In the last case each
// kana takes two Shift-JIS bytes, so bytes 2 and 3 hold い.
TEST_P(MidTest, TakesBytes) {
  const MidCase& c = GetParam();
  strVar(0) = "stale";
  runUtf8("mid", "$0, \"" + std::string(c.text) + "\", " + std::to_string(c.start) + ", " +
                     std::to_string(c.count));
  EXPECT_EQ(strVar(0), sj(c.expected));
  EXPECT_TRUE(reportLines().empty());
}

// Each case's name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(Table, MidTest,
                         ::testing::Values(MidCase{"Middle", "abcdef", 2, 3, "cde"},
                                           MidCase{"StartAtLengthIsEmpty", "abc", 3, 1, ""},
                                           MidCase{"StartBeyondIsEmpty", "abc", 9, 1, ""},
                                           MidCase{"CountBeyondGivesRest", "abcdef", 4, 100, "ef"},
                                           MidCase{"CountZero", "abc", 0, 0, ""},
                                           MidCase{"NegativeStartIsEmpty", "abc", -1, 2, ""},
                                           MidCase{"NegativeCountIsEmpty", "abc", 1, -2, ""},
                                           MidCase{"DoubleByteCharacterByBytes", "あいう", 2, 2,
                                                   "い"}),
                         [](const auto& info) { return std::string(info.param.name); });

// a is 1 byte and あ is 2, so the length is 3.
TEST_F(StringCommandsTest, LenCountsBytes) {
  runUtf8("len", "%0, \"aあ\"");
  EXPECT_EQ(intVar(0), 3);
  // The embedded NUL counts as a byte, so strings are measured by size and not by a terminator.
  strVar(1) = std::string("a\0b", 3);
  runUtf8("len", "%1, $1");
  EXPECT_EQ(intVar(1), 3);
  runUtf8("len", "%2, \"\"");
  EXPECT_EQ(intVar(2), 0);
}

// --- match, count ------------------------------------------------------------------------------

struct CharacterCase {
  const char* name;
  // Both text and character hold raw Shift-JIS bytes, so the cases can include lone lead bytes and
  // split pairs.
  std::string text;  // Shift-JIS
  std::string character;
  int position;
  int count;
};

class CharacterTest : public StringCommandsTest,
                      public ::testing::WithParamInterface<CharacterCase> {};

// match gives the byte offset of the first whole-character match, or -1; count gives the number of
// matches. The command results are checked against findCharacter and countCharacter.
TEST_P(CharacterTest, MatchAndCountSeeWholeCharacters) {
  const CharacterCase& c = GetParam();
  strVar(0) = c.text;
  strVar(1) = c.character;
  runUtf8("match", "$0, $1, %0");
  runUtf8("count", "$0, $1, %1");
  EXPECT_EQ(intVar(0), c.position);
  EXPECT_EQ(intVar(1), c.count);
  EXPECT_EQ(findCharacter(c.text, c.character), c.position);
  EXPECT_EQ(countCharacter(c.text, c.character), c.count);
  EXPECT_TRUE(reportLines().empty());
}

// In AfterDoubleByte, 表 takes bytes 0 and 1, so x is at offset 2. In LoneLeadByteAtEnd, a lead
// byte with no trail byte after it is taken as one character at offset 1.
INSTANTIATE_TEST_SUITE_P(
    Table, CharacterTest,
    ::testing::Values(CharacterCase{"Ascii", "abcabc", "c", 2, 2},
                      CharacterCase{"Absent", "xyz", "q", -1, 0},
                      CharacterCase{"DoubleByte", sj("あいあい"), sj("い"), 2, 2},
                      CharacterCase{"AfterDoubleByte", sj("表x"), "x", 2, 1},
                      // 表 is 95 5C and ア 83 41: their trail bytes are not "\" and "A".
                      CharacterCase{"TrailByteIsNoBackslash", sj("表\\"), "\\", 2, 1},
                      CharacterCase{"TrailByteIsNoLetter", sj("アA"), "A", 2, 1},
                      // ぁあ is 82 9F 82 A0: the bytes 9F 82 across the boundary are no character.
                      CharacterCase{"NoMatchAcrossCharacters", sj("ぁあ"), "\x9F\x82", -1, 0},
                      CharacterCase{"TwoAsciiBytesAreNoCharacter", "abab", "ab", -1, 0},
                      CharacterCase{"LoneLeadByteAtEnd", "a\x82", "\x82", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The second argument has to be exactly one character. Three bytes and the empty string both
// report, and the result variables keep their preset 7.
TEST_F(StringCommandsTest, MatchAndCountRefuseOtherLengths) {
  intVar(0) = 7;
  intVar(1) = 7;
  runUtf8("match", "\"abc\", \"bc!\", %0");
  runUtf8("count", "\"abc\", \"\", %1");
  EXPECT_EQ(reportLines(), (Strings{"第二引数が文字数が１文字ではありません",
                                    "第二引数が文字数が１文字ではありません"}));
  EXPECT_EQ(intVar(0), 7);
  EXPECT_EQ(intVar(1), 7);
}

// The checks come in argument order: first text, second text, argument count, then a numeric third
// variable.
TEST_F(StringCommandsTest, CountChecksItsArguments) {
  runUtf8("count", "5, \"a\", %0");
  runUtf8("count", "\"a\", 5, %0");
  runUtf8("count", "\"a\", \"a\"");
  runUtf8("count", "\"a\", \"a\", 5");
  EXPECT_EQ(reportLines(),
            (Strings{"第一引数が文字列ではありません", "第二引数が文字列ではありません",
                     "引数の数が不正です", "第三引数の数値変数が不正です"}));
}

// Called from the VM, count returns its result, which is logged as "2" for the two あ in あいあ.
TEST_F(StringCommandsTest, CountFromAHostReturnsTheCount) {
  test::VmHostApi vm;
  vm.call("count", {test::VmHostApi::text(sj("あいあ")), test::VmHostApi::text(sj("あ"))});
  EXPECT_EQ(vm.log, Strings{"2"});
}

// --- upper, lower, itos16, rand ----------------------------------------------------------------

TEST_F(StringCommandsTest, UpperAndLowerLeaveDoubleByteCharactersAlone) {
  // ヂ is 83 61 and ア 83 41: trail bytes in the letter ranges.
  strVar(0) = sj("aヂzＡ");
  // Only ASCII letters change. Trail bytes are skipped because they belong to a double-byte
  // character, and the full-width Ａ is left alone.
  runUtf8("upper", "$0");
  EXPECT_EQ(strVar(0), sj("AヂZＡ"));
  strVar(1) = sj("AアZ");
  runUtf8("lower", "$1");
  EXPECT_EQ(strVar(1), sj("aアz"));
}

// The output is uppercase hex with no leading zeros. Values are reduced modulo 2^32, so -1 becomes
// FFFFFFFF and 4294967296 + 26 leaves 26, which is 1A.
TEST_F(StringCommandsTest, Itos16TruncatesTo32Bits) {
  const std::pair<const char*, const char*> cases[] = {{"255", "FF"},
                                                       {"0", "0"},
                                                       {"-1", "FFFFFFFF"},
                                                       {"0xFFFFFFFF", "FFFFFFFF"},
                                                       {"4294967296 + 26", "1A"}};
  for (const auto& [value, expected] : cases) {
    runUtf8("itos16", std::string("$0, ") + value);
    EXPECT_EQ(strVar(0), expected) << value;
  }
}

// The result is min + raw % (max - min + 1). For example, 7 % 6 = 1 gives 2, 10 % 11 = 10 gives 5,
// and a range of one value always gives 3.
TEST(RandomInRange, TakesTheRemainderOrTheWholeRange) {
  EXPECT_EQ(randomInRange(7, 1, 6), 2);
  EXPECT_EQ(randomInRange(10, -5, 5), 5);
  EXPECT_EQ(randomInRange(12345, 3, 3), 3);
  // The whole 32-bit range: the raw value plus the minimum.
  EXPECT_EQ(randomInRange(0xFFFFFFFFu, INT32_MIN, INT32_MAX), INT32_MAX);
  EXPECT_EQ(randomInRange(5, INT32_MIN, INT32_MAX), INT32_MIN + 5);
  // One less than the whole range still takes the remainder.
  EXPECT_EQ(randomInRange(0xFFFFFFFFu, INT32_MIN + 1, INT32_MAX), INT32_MIN + 1);
}

// seedRandom(42) and a std::mt19937 seeded with 42 must give the same sequence, so each draw
// matches the reference mapped through randomInRange.
TEST_F(StringCommandsTest, RandDrawsFromTheEngineGenerator) {
  seedRandom(42);
  std::mt19937 reference(42);
  for (int i = 0; i < 20; ++i) {
    runUtf8("rand", "%0, 1, 6");
    EXPECT_EQ(intVar(0), randomInRange(static_cast<uint32_t>(reference()), 1, 6));
    EXPECT_GE(intVar(0), 1);
    EXPECT_LE(intVar(0), 6);
  }
}

// A maximum below the minimum reports, and the variable keeps its preset 99.
TEST_F(StringCommandsTest, RandWithMaximumBelowMinimumReportsAndStoresNothing) {
  intVar(0) = 99;
  runUtf8("rand", "%0, 5, 4");
  EXPECT_EQ(intVar(0), 99);
  EXPECT_EQ(reportLines(), Strings{"乱数の最大値が最小値より小さいです"});
}

// --- argument checks shared by the native-only commands ----------------------------------------

struct ReportCase {
  const char* name;
  const char* command;
  const char* args;
  const char* message;
};

class NativeReportTest : public StringCommandsTest,
                         public ::testing::WithParamInterface<ReportCase> {};

// Every case produces exactly one report line.
TEST_P(NativeReportTest, Reports) {
  const ReportCase& c = GetParam();
  runUtf8(c.command, c.args);
  EXPECT_EQ(reportLines(), Strings{c.message});
}

// The Count cases give the wrong number of arguments. The Result and Variable cases give a target
// of the wrong kind or an unknown name. In SplitTarget, the bare word nosuch is no variable
// reference at all. In SplitUnresolvedPiece, the piece %nosuch is itself evaluated as an integer
// expression and fails.
INSTANTIATE_TEST_SUITE_P(
    Table, NativeReportTest,
    ::testing::Values(
        ReportCase{"LenCount", "len", "%0", "引数の数が不正です"},
        ReportCase{"MidCount", "mid", "$0, \"a\", 1", "引数の数が不正です"},
        ReportCase{"UpperCount", "upper", "", "引数の数が不正です"},
        ReportCase{"SplitCount", "split", "\"a\", \",\"", "引数の数が不正です"},
        ReportCase{"KanaCount", "kana", "$0", "引数の数が不正です"},
        ReportCase{"GetTagCount", "getTag", "", "引数の数が不正です"},
        ReportCase{"LenResult", "len", "%nosuch, \"a\"", "数値変数が不正です"},
        ReportCase{"RandResult", "rand", "$0, 1, 2", "数値変数が不正です"},
        ReportCase{"MatchResult", "match", "\"a\", \"a\", $0", "数値変数が不正です"},
        ReportCase{"MidResult", "mid", "$nosuch, \"a\", 0, 1", "文字列変数が不正です"},
        ReportCase{"LowerVariable", "lower", "%0", "文字列変数が不正です"},
        ReportCase{"Itos16Result", "itos16", "5, 5", "文字列変数が不正です"},
        ReportCase{"KanaVariable", "kana", "$nosuch, \"h\"", "文字列変数が不正です"},
        ReportCase{"SplitSeparator", "split", "\"a,b\", \",,,\", $0",
                   "第二引数が文字数が１文字ではありません"},
        ReportCase{"SplitTarget", "split", "\"a,b\", \",\", $0, nosuch", "変数が不正です"},
        ReportCase{"SplitUnresolvedTarget", "split", "\"a,b\", \",\", $0, %nosuch",
                   "数値変数が不正です"},
        ReportCase{"SplitUnresolvedPiece", "split", "\"%nosuch\", \",\", %0",
                   "数値変数が不正です"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- split -------------------------------------------------------------------------------------

TEST_F(StringCommandsTest, SplitFillsTargetsInOrder) {
  // The piece "%5" is evaluated and reads variable 5, so that variable is preset to 77.
  intVar(5) = 77;
  // The pieces are ab, 12, x1F, %5, -3, empty and empty. Each one goes to the next target and is
  // converted to that target's kind: x1F reads as hex 31. Targets after the last piece take their
  // defaults or are emptied.
  runUtf8("split",
          "\"ab,12,x1F,%5,-3,,\", \",\", $0, %0, %1, %2, %3, %4 = 8, $1 = \"def\", $2, %6 = 1 + 2");
  EXPECT_TRUE(reportLines().empty());
  EXPECT_EQ(strVar(0), "ab");
  EXPECT_EQ(intVar(0), 12);
  EXPECT_EQ(intVar(1), 31);
  EXPECT_EQ(intVar(2), 77);
  EXPECT_EQ(intVar(3), -3);
  EXPECT_EQ(intVar(4), 8);      // empty piece: the default
  EXPECT_EQ(strVar(1), "def");  // empty last piece: the default
  EXPECT_EQ(strVar(2), "");     // missing piece, no default
  EXPECT_EQ(intVar(6), 3);      // missing piece: the default evaluated
}

// Integers are read up to the first byte that does not belong to them: "12\r\n" gives 12, "xffz"
// gives hex 255, and "  -7x" skips the leading spaces and gives -7.
TEST_F(StringCommandsTest, SplitReadsIntegersUpToTheFirstOtherByte) {
  strVar(9) = "12\r\n;xffz;  -7x";
  runUtf8("split", "$9, \";\", %0, %1, %2");
  EXPECT_EQ(intVar(0), 12);
  EXPECT_EQ(intVar(1), 255);
  EXPECT_EQ(intVar(2), -7);
}

// 、 is a double-byte separator, and 表's trail byte 5C is never taken for a backslash, so the first
// piece keeps 表\表 whole.
TEST_F(StringCommandsTest, SplitAtADoubleByteSeparatorNeverCutsACharacter) {
  runUtf8("split", "\"表\\表、表\", \"、\", $0, $1");
  EXPECT_EQ(strVar(0), sj("表\\表"));
  EXPECT_EQ(strVar(1), sj("表"));
  // "\" is the trail byte of 表: only the real one cuts.
  runUtf8("split", "\"表\\表\", \"\\\", $2, $3");
  EXPECT_EQ(strVar(2), sj("表"));
  EXPECT_EQ(strVar(3), sj("表"));
  // 表表 holds no real backslash, only trail bytes, so it stays as one piece.
  EXPECT_EQ(splitAtCharacter(sj("表表"), "\\"), Strings{sj("表表")});
}

// A report stops every store, so $0 keeps "keep" even though its own piece was valid.
TEST_F(StringCommandsTest, SplitThatReportsStoresNothing) {
  strVar(0) = "keep";
  runUtf8("split", "\"a,b\", \",\", $0, nosuch");
  EXPECT_EQ(strVar(0), "keep");
}

// --- getTag ------------------------------------------------------------------------------------

TEST_F(StringCommandsTest, GetTagReadsTheSpeakerNamePieces) {
  // getTag splits the current log entry's speaker name at commas. Each piece is evaluated for its
  // target: 3+4 gives 7 and "q" loses its quotes. Targets with no piece take their default, or 0
  // and empty text.
  messageLog().currentEntry().name = sj("太郎,happy,3+4,\"q\"");
  runUtf8("getTag", "$0, $1, %0, $2, $3 = \"none\", %1 = 5, %2");
  EXPECT_TRUE(reportLines().empty());
  EXPECT_EQ(strVar(0), sj("太郎"));  // evaluated: a word gives its own text
  EXPECT_EQ(strVar(1), "happy");     // stored as written
  EXPECT_EQ(intVar(0), 7);
  EXPECT_EQ(strVar(2), "q");
  EXPECT_EQ(strVar(3), "none");
  EXPECT_EQ(intVar(1), 5);
  EXPECT_EQ(intVar(2), 0);
}

TEST_F(StringCommandsTest, GetTagWithoutANameGivesTheDefaults) {
  // With an empty name every target gets its default or is emptied; the stale text is replaced by
  // "".
  messageLog().currentEntry().name.clear();
  strVar(0) = "stale";
  runUtf8("getTag", "$0, %0 = 2");
  EXPECT_EQ(strVar(0), "");
  EXPECT_EQ(intVar(0), 2);
}

// --- kana --------------------------------------------------------------------------------------

TEST(KanaTables, HaveTheRowOrderAndForms) {
  // The forms are held in Shift-JIS and converted to UTF-8 so they can be compared with the
  // literals.
  const auto form = [](KanaTable t, size_t row) { return sjisToUtf8(kanaForm(t, row)); };
  EXPECT_EQ(form(KanaTable::Hiragana, 0), "が");
  EXPECT_EQ(form(KanaTable::HalfWidth, 0), "ｶﾞ");
  EXPECT_EQ(form(KanaTable::Katakana, 24), "ポ");
  EXPECT_EQ(form(KanaTable::HalfWidth, 25), "ｳﾞ");
  EXPECT_EQ(form(KanaTable::Katakana, 26), "ー");
  EXPECT_EQ(form(KanaTable::Hiragana, 27), "ぁ");
  EXPECT_EQ(form(KanaTable::Hiragana, 81), "ん");
  EXPECT_EQ(form(KanaTable::Hiragana, 82), "か");  // ヵ's row
  EXPECT_EQ(form(KanaTable::HalfWidth, 86), "ｴ");  // ゑ's row
  EXPECT_EQ(form(KanaTable::HalfWidth, 88), "ﾟ");
  // The first 26 half-width rows are a kana plus its sound mark, two single-byte characters; from
  // row 26 on each half-width form is one byte. Every hiragana and katakana form is one
  // double-byte character.
  for (size_t row = 0; row < kKanaRows; ++row) {
    EXPECT_EQ(kanaForm(KanaTable::Hiragana, row).size(), 2u) << row;
    EXPECT_EQ(kanaForm(KanaTable::Katakana, row).size(), 2u) << row;
    EXPECT_EQ(kanaForm(KanaTable::HalfWidth, row).size(), row < 26 ? 2u : 1u) << row;
  }
}

struct KanaCase {
  const char* name;
  // In these cases, h and k turn hiragana and katakana into half-width, H and K turn half-width
  // back, c turns katakana into hiragana, and C turns hiragana into katakana.
  const char* options;
  const char* input;  // UTF-8
  const char* expected;
};

class KanaTest : public StringCommandsTest, public ::testing::WithParamInterface<KanaCase> {};

// The input goes in as Shift-JIS, and the result is compared in UTF-8.
TEST_P(KanaTest, Converts) {
  const KanaCase& c = GetParam();
  strVar(0) = sj(c.input);
  runUtf8("kana", std::string("$0, \"") + c.options + "\"");
  EXPECT_TRUE(reportLines().empty());
  EXPECT_EQ(sjisToUtf8(strVar(0)), c.expected);
}

// In OrderHiraganaThenHalfWidth, あ becomes ア and ｱ becomes あ, which shows that the C swap runs
// before the H pass; the other order would turn ｱ into あ and then into ア. The same order explains
// why hC leaves ア. In HalfWidthToHiragana, the second ﾞ has no kana left to join, so it becomes ゛
// on its own.
INSTANTIATE_TEST_SUITE_P(
    Table, KanaTest,
    ::testing::Values(KanaCase{"HiraganaToHalfWidthVoiced", "h", "が", "ｶﾞ"},
                      KanaCase{"HiraganaToKatakana", "C", "ひらがなー", "ヒラガナー"},
                      KanaCase{"CapitalWinsItsPair", "hC", "あ", "ア"},
                      // ソ is 83 5C: its trail byte is no backslash for the substitution.
                      KanaCase{"KatakanaToHiragana", "c", "カタカナソヴ", "かたかなそヴ"},
                      KanaCase{"SmallKaToKa", "c", "ヵヶ", "かけ"},
                      KanaCase{"KatakanaToHalfWidth", "k", "ガッコウヵヮ", "ｶﾞｯｺｳｶﾜ"},
                      KanaCase{"HalfWidthToHiragana", "H", "ｶﾞｯｺｳﾊﾟﾞ", "がっこうぱ゛"},
                      KanaCase{"HalfWidthToKatakana", "K", "ﾊﾟﾝﾃﾞﾐｯｸｳﾞｰ", "パンデミックヴー"},
                      KanaCase{"BothHalfWidthPasses", "hk", "ひらカタ", "ﾋﾗｶﾀ"},
                      KanaCase{"OrderHiraganaThenHalfWidth", "CH", "ｱあ", "あア"},
                      KanaCase{"OthersUntouched", "hkHK", "漢字abc１", "漢字abc１"},
                      KanaCase{"NoOptions", "", "ひら", "ひら"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows 0 to 81 are joined in table order, then converted to half-width and back; both directions
// must reproduce the other string exactly.
TEST_F(StringCommandsTest, KanaRoundTripsEveryKatakanaRowThroughHalfWidth) {
  // Rows 82..86 (ヵ ヶ ヮ ヰ ヱ) share their half-width forms with earlier rows; the sound marks
  // are not katakana.
  std::string katakana;
  std::string halfWidth;
  for (size_t row = 0; row < 82; ++row) {
    katakana += kanaForm(KanaTable::Katakana, row);
    halfWidth += kanaForm(KanaTable::HalfWidth, row);
  }
  std::string text = katakana;
  ASSERT_TRUE(convertKana(text, "k"));
  EXPECT_EQ(text, halfWidth);
  ASSERT_TRUE(convertKana(text, "K"));
  EXPECT_EQ(text, katakana);
}

}  // namespace
}  // namespace tsumugi
