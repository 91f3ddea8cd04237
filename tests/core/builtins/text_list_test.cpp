// The text list: line cutting by encoding, round trips of files byte for byte, the line commands,
// sorting, modes and every report.
#include "core/builtins/text_list.h"

#include <gtest/gtest.h>

#include "persist/archive.h"
#include "support/archive_fixture.h"
#include "support/command_helpers.h"

namespace tsumugi {
namespace {

using test::sj;
using test::Strings;

// UTF-16 little-endian sample: a byte order mark, then three lines of which only the first two end
// in a line feed unit. The explicit length of 14 is needed because the literal holds NUL bytes,
// and without it the string would stop at the first one.
const std::string kUtf16LE(
    "\xFF\xFE"
    "a\0b\0\n\0"
    "c\0\n\0"
    "d\0",
    14);
// The same text in big-endian order, so each unit's zero byte comes first; it checks that a line
// feed is found unit by unit rather than byte by byte.
const std::string kUtf16BE(
    "\xFE\xFF"
    "\0a\0b\0\n"
    "\0c\0\n"
    "\0d",
    14);

// Fixture over the command harness; lines() and setLines reach the text list directly, so a test
// can set up state and inspect it without going through loadText.
class TextListTest : public test::CommandTest {
 protected:
  const std::vector<std::string>& lines() { return textList().lines; }
  // Replaces the lines and the encoding together; the default Bytes is what a plain byte file
  // parses to, so tests that only care about lines need not name it.
  void setLines(std::vector<std::string> l, TextEncoding e = TextEncoding::Bytes) {
    textList().lines = std::move(l);
    textList().encoding = e;
  }
};

// --- cutting file bytes into lines -------------------------------------------------------------

struct ParseCase {
  const char* name;
  std::string bytes;
  TextEncoding encoding;
  // The expected pieces, each keeping its own break bytes, so joining them in order gives back the
  // input bytes.
  std::vector<std::string> lines;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Calls the parser directly, with no interpreter, and checks both the detected encoding and the
// cut.
TEST_P(ParseTest, CutsLines) {
  const ParseCase& c = GetParam();
  const TextList list = parseTextList(c.bytes);
  EXPECT_EQ(list.encoding, c.encoding);
  EXPECT_EQ(list.lines, c.lines);
}

// Along with the line cutting, the table shows that the byte order mark stays at the front of the
// first line, an odd trailing byte in UTF-16 becomes a line of its own, and a file holding only a
// mark gives one line.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseTest,
    ::testing::Values(
        ParseCase{"Empty", "", TextEncoding::Bytes, {}},
        ParseCase{"LinesKeepTheirBreaks", "a\r\nb\nc", TextEncoding::Bytes, {"a\r\n", "b\n", "c"}},
        ParseCase{"NoEmptyLastLine", "a\n\n", TextEncoding::Bytes, {"a\n", "\n"}},
        // A lead byte takes the byte after it along, even a line feed.
        ParseCase{"LineFeedAfterLeadByte", "\x82\nx\n", TextEncoding::Bytes, {"\x82\nx\n"}},
        ParseCase{"DoubleByteText", sj("表\r\nあ"), TextEncoding::Bytes, {sj("表\r\n"), sj("あ")}},
        ParseCase{"Utf16LittleEndian",
                  kUtf16LE,
                  TextEncoding::Utf16LE,
                  {std::string("\xFF\xFE"
                               "a\0b\0\n\0",
                               8),
                   std::string("c\0\n\0", 4), std::string("d\0", 2)}},
        ParseCase{"Utf16BigEndian",
                  kUtf16BE,
                  TextEncoding::Utf16BE,
                  {std::string("\xFE\xFF"
                               "\0a\0b\0\n",
                               8),
                   std::string("\0c\0\n", 4), std::string("\0d", 2)}},
        // Units 0A00 and 4100: the bytes 0A 00 across two units are no line feed.
        ParseCase{"Utf16UnitsOnly",
                  std::string("\xFF\xFE\x00\x0A\x00\x41", 6),
                  TextEncoding::Utf16LE,
                  {std::string("\xFF\xFE\x00\x0A\x00\x41", 6)}},
        ParseCase{"Utf16OddLastByteKept",
                  std::string("\xFF\xFE"
                              "a\0\n\0"
                              "z",
                              7),
                  TextEncoding::Utf16LE,
                  {std::string("\xFF\xFE"
                               "a\0\n\0",
                               6),
                   "z"}},
        ParseCase{"BomOnly", "\xFF\xFE", TextEncoding::Utf16LE, {"\xFF\xFE"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The break the add commands append depends on the encoding: CR LF for byte text, and for UTF-16 a
// two-byte line feed unit in the file's own byte order.
TEST(LineBreak, FollowsTheEncoding) {
  EXPECT_EQ(lineBreak(TextEncoding::Bytes), "\r\n");
  EXPECT_EQ(lineBreak(TextEncoding::Utf16LE), std::string("\n\0", 2));
  EXPECT_EQ(lineBreak(TextEncoding::Utf16BE), std::string("\0\n", 2));
}

// --- loadText / saveText round trips -----------------------------------------------------------

struct RoundTripCase {
  const char* name;
  std::string bytes;
  int lines;
};

class RoundTripTest : public TextListTest, public ::testing::WithParamInterface<RoundTripCase> {};

// loadText stores the line count in %0, then saveText writes to a path whose folders do not exist
// yet; no report and identical bytes show that the folders are created and the lines are written
// unchanged, mark included.
TEST_P(RoundTripTest, SavesTheSameBytes) {
  const RoundTripCase& c = GetParam();
  dir.write("in.txt", c.bytes);
  runUtf8("loadText", "\"in.txt\", %0");
  EXPECT_EQ(intVar(0), c.lines);
  runUtf8("saveText", "\"out/sub/copy.txt\"");
  EXPECT_TRUE(reportLines().empty());
  EXPECT_EQ(dir.read("out/sub/copy.txt"), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTripTest,
                         ::testing::Values(RoundTripCase{"ByteText", sj("一行目\r\n二行目\r\n表"),
                                                         3},
                                           RoundTripCase{"Utf16LittleEndian", kUtf16LE, 3},
                                           RoundTripCase{"Utf16BigEndian", kUtf16BE, 3},
                                           RoundTripCase{"EmptyFile", "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextListTest, Utf16ListKeepsItsBreaksWhenLinesAreAdded) {
  dir.write("u.txt", kUtf16LE);
  runUtf8("loadText", "\"u.txt\", %0");
  // With only a text argument, addText appends the text bytes as given, followed by the list's
  // break, here the little-endian unit. The new line sits right after "d" because the last loaded
  // line has no break.
  runUtf8("addText", "\"e\"");
  runUtf8("saveText", "\"u2.txt\"");
  EXPECT_EQ(dir.read("u2.txt"), kUtf16LE + std::string("e\n\0", 3));
  dir.write("b.txt", kUtf16BE);
  runUtf8("loadText", "\"b.txt\", %0");
  // Arguments 1, 0 put a break before the text and none after it, so an empty text adds exactly
  // one big-endian line feed unit.
  runUtf8("addText", "\"\", 1, 0");
  runUtf8("saveText", "\"b2.txt\"");
  EXPECT_EQ(dir.read("b2.txt"), kUtf16BE + std::string("\0\n", 2));
}

// After loadArchives, loadText finds an archive member under the path it would have on disk, and
// each line keeps its CR LF.
TEST_F(TextListTest, LoadTextReadsArchiveMembers) {
  dir.write("arc0.dat", test::buildDataArchive({{"data/list.txt", "x\r\ny\r\n"}}));
  loadArchives();
  runUtf8("loadText", "\"data/list.txt\", %0");
  EXPECT_EQ(intVar(0), 2);
  EXPECT_EQ(lines(), (Strings{"x\r\n", "y\r\n"}));
}

// On a missing file the list is emptied and reset to byte encoding, but the result variable keeps
// whatever it held before, here 9.
TEST_F(TextListTest, LoadTextOfAMissingFileReportsAndEmptiesTheList) {
  setLines({"old\r\n"}, TextEncoding::Utf16LE);
  intVar(0) = 9;
  runUtf8("loadText", "\"missing.txt\", %0");
  // The file layer's own reports (the open and the load).
  ASSERT_FALSE(reportLines().empty());
  // The first report names the path followed by a space.
  EXPECT_NE(reportLines()[0].find("missing.txt "), std::string::npos);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(textList().encoding, TextEncoding::Bytes);
  EXPECT_EQ(intVar(0), 9);
}

// --- saveText ranges and modes -----------------------------------------------------------------

TEST_F(TextListTest, SaveTextWritesTheSelectedLines) {
  setLines({"a\r\n", "b\r\n", "c\r\n"});
  // The first index is zero-based and the end is exclusive: 1, 2 selects only index 1, "b".
  runUtf8("saveText", "\"1.txt\", 1, 2");
  runUtf8("saveText", "\"2.txt\", 1");
  runUtf8("saveText", "\"3.txt\", 1, 99");  // an end beyond the list is clamped
  runUtf8("saveText", "\"4.txt\", 2, 1");   // an end before the first line writes nothing
  // A first index equal to the list size is accepted and creates an empty file; the report table
  // shows that one past that is refused.
  runUtf8("saveText", "\"5.txt\", 3");
  EXPECT_TRUE(reportLines().empty());
  EXPECT_EQ(dir.read("1.txt"), "b\r\n");
  EXPECT_EQ(dir.read("2.txt"), "b\r\nc\r\n");
  EXPECT_EQ(dir.read("3.txt"), "b\r\nc\r\n");
  EXPECT_TRUE(dir.exists("4.txt"));
  EXPECT_EQ(dir.read("4.txt"), "");
  EXPECT_EQ(dir.read("5.txt"), "");
}

TEST_F(TextListTest, SaveTextModes) {
  setLines({"a\n"});
  // The mode goes to the file open as given, so "ab" twice leaves two copies of the line.
  runUtf8("saveText", "\"app.txt\", 0, 1, \"ab\"");
  runUtf8("saveText", "\"app.txt\", 0, 1, \"ab\"");
  runUtf8("saveText", "\"text.txt\", 0, 1, \"w\"");  // text mode writes CR LF
  runUtf8("saveText", "\"plus.txt\", 0, 1, \"w+b\"");
  EXPECT_TRUE(reportLines().empty());
  EXPECT_EQ(dir.read("app.txt"), "a\na\n");
  EXPECT_EQ(dir.read("text.txt"), "a\r\n");
  EXPECT_EQ(dir.read("plus.txt"), "a\n");
}

// Accepted modes are w, a or r+ with at most one b or t, placed before or after the plus. A
// doubled letter, both b and t, an x, plain read modes, a leading b or plus, and upper case are
// all refused.
TEST(WriteModes, AreTheOnesFopenWritesWith) {
  for (const char* mode : {"w", "wb", "wt", "w+", "wb+", "w+b", "a", "ab", "at", "a+", "ab+", "a+b",
                           "r+", "rb+", "r+b"}) {
    EXPECT_TRUE(isWriteMode(mode)) << mode;
  }
  for (const char* mode : {"", "r", "rb", "x", "wbb", "w++", "wbt", "wx", "b", "+w", "W"}) {
    EXPECT_FALSE(isWriteMode(mode)) << mode;
  }
}

struct SaveReportCase {
  const char* name;
  const char* args;
  // Compared as a prefix, because some reports carry more text after it.
  const char* message;  // the report's start
};

class SaveReportTest : public TextListTest, public ::testing::WithParamInterface<SaveReportCase> {};

// Every failing save gives exactly one report, and the existing file is never overwritten.
TEST_P(SaveReportTest, Reports) {
  const SaveReportCase& c = GetParam();
  setLines({"a\r\n", "b\r\n"});
  // blocker is a plain file, so no folder can be made under it; writing folder/x makes folder a
  // directory, so opening it as a file fails.
  dir.write("blocker", "file");
  dir.write("folder/x", "");
  runUtf8("saveText", c.args);
  const Strings r = reportLines();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].rfind(c.message, 0), 0u) << r[0];
  EXPECT_EQ(dir.read("blocker"), "file");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveReportTest,
    ::testing::Values(
        SaveReportCase{"ReadMode", "\"o.txt\", 0, 2, \"r\"", "ファイルを開くモードが不正です: r"},
        SaveReportCase{"UnknownMode", "\"o.txt\", 0, 2, \"wx\"",
                       "ファイルを開くモードが不正です: wx"},
        SaveReportCase{"FirstBeyondTheList", "\"o.txt\", 3", "行数の指定が範囲を超えています"},
        SaveReportCase{"NegativeFirst", "\"o.txt\", -1", "行数の指定が範囲を超えています"},
        SaveReportCase{"EmptyPath", "\"\"", "正常にパスが読み込めませんでした"},
        SaveReportCase{"FolderBlockedByAFile", "\"blocker/o.txt\"",
                       "フォルダを作成出来ませんでした"},
        SaveReportCase{"OpenFails", "\"folder\"", "folder "},
        SaveReportCase{"Count", "\"o.txt\", 0, 1, \"wb\", 5", "引数の数が不正です"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- getText, setText, insertText, addText, clearText ------------------------------------------

TEST_F(TextListTest, GetTextTrimsUnlessRaw) {
  setLines({sj(" \t表 \r\n"), "b\r\n"});
  runUtf8("getText", "$0, 1");
  runUtf8("getText", "$1, 1, 1");
  runUtf8("getText", "$2, 2, 0");
  EXPECT_EQ(strVar(0), sj("表"));
  EXPECT_EQ(strVar(1), sj(" \t表 \r\n"));
  EXPECT_EQ(strVar(2), "b");
}

TEST_F(TextListTest, SetInsertAndAddBuildLines) {
  setLines({"a\r\n", "b\r\n"});
  runUtf8("setText", "\"B\", 2");
  runUtf8("setText", "\"A\", 1, 0");
  runUtf8("insertText", "\"0\", 1");
  runUtf8("insertText", "\"x\", 3, 0");
  runUtf8("addText", "\"z\"");
  runUtf8("addText", "\"y\", 1, 0");
  runUtf8("addText", "\"w\", 1, 1");
  EXPECT_TRUE(reportLines().empty());
  EXPECT_EQ(lines(), (Strings{"0\r\n", "A", "x", "B\r\n", "z\r\n", "\r\ny", "\r\nw\r\n"}));
  runUtf8("clearText", "");
  EXPECT_TRUE(lines().empty());
}

struct LineReportCase {
  const char* name;
  const char* command;
  const char* args;
  const char* message;
};

class LineReportTest : public TextListTest, public ::testing::WithParamInterface<LineReportCase> {};

// Each bad call leaves the lines and $0 as they were and produces only the one report.
TEST_P(LineReportTest, ReportsAndChangesNothing) {
  const LineReportCase& c = GetParam();
  setLines({"b\r\n", "a\r\n"});
  strVar(0) = "keep";
  runUtf8(c.command, c.args);
  EXPECT_EQ(reportLines(), Strings{c.message});
  EXPECT_EQ(lines(), (Strings{"b\r\n", "a\r\n"}));
  EXPECT_EQ(strVar(0), "keep");
}

// insertText accepts only an existing line number, so it cannot append past the last line.
// sortText takes one-based first and last lines, so 3 is past a two-line list. The result cases
// pass a variable of the wrong kind: a string where a number is stored, and the reverse.
INSTANTIATE_TEST_SUITE_P(
    Table, LineReportTest,
    ::testing::Values(
        LineReportCase{"GetTextZero", "getText", "$0, 0", "行数の指定が範囲を超えています"},
        LineReportCase{"GetTextBeyond", "getText", "$0, 3", "行数の指定が範囲を超えています"},
        LineReportCase{"SetTextBeyond", "setText", "\"x\", 3", "行数の指定が範囲を超えています"},
        LineReportCase{"InsertTextAfterLast", "insertText", "\"x\", 3",
                       "行数の指定が範囲を超えています"},
        LineReportCase{"InsertTextZero", "insertText", "\"x\", 0",
                       "行数の指定が範囲を超えています"},
        LineReportCase{"SortFirstBeyond", "sortText", "3, 0, 0", "行数の指定が範囲を超えています"},
        LineReportCase{"SortLastBeyond", "sortText", "0, 3, 0", "行数の指定が範囲を超えています"},
        LineReportCase{"SortNegative", "sortText", "-1, 0, 0", "行数の指定が範囲を超えています"},
        LineReportCase{"GetTextResult", "getText", "%0, 1", "文字列変数が不正です"},
        LineReportCase{"LoadTextResult", "loadText", "\"x.txt\", $0", "数値変数が不正です"},
        LineReportCase{"GetTextCount", "getText", "$0", "引数の数が不正です"},
        LineReportCase{"SetTextCount", "setText", "\"x\", 1, 1, 1", "引数の数が不正です"},
        LineReportCase{"AddTextCount", "addText", "", "引数の数が不正です"},
        LineReportCase{"SortTextCount", "sortText", "0, 0", "引数の数が不正です"},
        LineReportCase{"ClearTextCount", "clearText", "1", "引数の数が不正です"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- sortText ----------------------------------------------------------------------------------

struct SortCase {
  const char* name;
  // Bit flags as the table uses them: 1 unique, 2 descending, 4 ignore case.
  int flags;
  std::vector<std::string> expected;
};

class SortTest : public ::testing::TestWithParam<SortCase> {};

// Calls sortLines directly on a half-open range covering the whole vector.
TEST_P(SortTest, SortsByFlags) {
  const SortCase& c = GetParam();
  std::vector<std::string> l{"b", "A", "a", "B", "a"};
  sortLines(l, 0, l.size(), c.flags);
  EXPECT_EQ(l, c.expected);
}

// Equal keys keep their input order: ignoring case, the input b, A, a, B, a sorts to A, a, a, b,
// B. Unique drops only byte-identical neighbours, so with 5 both "A" and "a" remain and only the
// second "a" goes.
INSTANTIATE_TEST_SUITE_P(
    Table, SortTest,
    ::testing::Values(SortCase{"Bytewise", 0, {"A", "B", "a", "a", "b"}},
                      SortCase{"Descending", 2, {"b", "a", "a", "B", "A"}},
                      SortCase{"IgnoreCase", 4, {"A", "a", "a", "b", "B"}},
                      SortCase{"Unique", 1, {"A", "B", "a", "b"}},
                      SortCase{"IgnoreCaseUniqueComparesBytes", 5, {"A", "a", "b", "B"}},
                      SortCase{"DescendingIgnoreCase", 6, {"b", "B", "A", "a", "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// "z" sorts first because bytes compare unsigned and 0x7A is below the 0x83 lead byte. ア still
// precedes ヂ, so trail bytes are compared as they are.
TEST(SortLines, ComparesBytesUnsignedAndLowersOnlyAscii) {
  // ア is 83 41 and ヂ 83 61: lowering the trail byte would make them equal.
  std::vector<std::string> l{sj("ヂ"), sj("ア"), "z"};
  sortLines(l, 0, l.size(), 4);
  EXPECT_EQ(l, (Strings{"z", sj("ア"), sj("ヂ")}));
}

TEST_F(TextListTest, SortTextSortsTheRangeGiven) {
  setLines({"d\r\n", "c\r\n", "b\r\n", "a\r\n"});
  // First and last are one-based and inclusive, so 2, 3 sorts "c" and "b".
  runUtf8("sortText", "2, 3, 0");
  EXPECT_EQ(lines(), (Strings{"d\r\n", "b\r\n", "c\r\n", "a\r\n"}));
  // Zero for both first and last means the whole list.
  runUtf8("sortText", "0, 0, 0");
  EXPECT_EQ(lines(), (Strings{"a\r\n", "b\r\n", "c\r\n", "d\r\n"}));
  runUtf8("sortText", "3, 0, 2");
  EXPECT_EQ(lines(), (Strings{"a\r\n", "b\r\n", "d\r\n", "c\r\n"}));
  runUtf8("sortText", "3, 2, 0");  // first after last: nothing
  EXPECT_EQ(lines(), (Strings{"a\r\n", "b\r\n", "d\r\n", "c\r\n"}));
  EXPECT_TRUE(reportLines().empty());
}

// An empty list accepts 0, 0 with any flags and stays silent, whereas a first past the end of a
// non-empty list is reported.
TEST_F(TextListTest, SortTextOnAnEmptyListDoesNothing) {
  runUtf8("sortText", "0, 0, 7");
  EXPECT_TRUE(reportLines().empty());
  EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace tsumugi
