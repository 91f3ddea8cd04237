// The line parser, the line cutter, the label scan and readScript.
#include "core/lang/script.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <random>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/error.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "support/archive_fixture.h"
#include "support/command_helpers.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::sj;

// Parses a single line. It expects exactly one content line and returns its tokens, which
// alternate a command name with that command's argument text.
std::vector<std::string> tokensOf(std::string_view line) {
  ScriptContent content;
  parseScriptLine(line, content);
  EXPECT_EQ(content.size(), 1u);
  return tokenTexts(content.at(0));
}

// The name becomes the test's suffix through the lambda at the end of the instantiation. Names
// must therefore be unique and valid as identifiers.
struct ParseCase {
  const char* name;
  std::string line;
  std::vector<std::string> tokens;
};

// Parsing can register defsub names and host functions in the interpreter, so each case starts
// from a reset engine.
class LineParser : public ::testing::TestWithParam<ParseCase> {
 protected:
  void SetUp() override { test::resetTestEngine(); }
};

TEST_P(LineParser, Tokens) {
  EXPECT_EQ(tokensOf(GetParam().line), GetParam().tokens);
}

// Argument texts keep their leading spaces and are only trimmed at the end of a statement. Text
// lines, label lines and the empty line come back as one whole token.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineParser,
    ::testing::Values(
        ParseCase{"IfWithGoto", "if (%a == 1) goto *x", {"if", " (%a == 1)", "goto", " *x"}},
        // The byte after the condition is always skipped, so a name glued to ")" loses its first
        // byte.
        ParseCase{"IfGluedName", "if (%a)goto *x", {"if", " (%a)", "oto", " *x"}},
        ParseCase{"IfNestedParens", "if ((1+2)*3) print 1", {"if", " ((1+2)*3)", "print", " 1"}},
        ParseCase{"IfWithoutParen", "if %a print 1", {"if", ""}},
        ParseCase{"IfAlone", "if", {"if", ""}},
        ParseCase{"ElseThenStatement", "else print 2", {"else", "", "print", " 2"}},
        ParseCase{"ElseAlone", "else", {"else", ""}},
        ParseCase{"ElseifChain", "elseif (%a) print 3", {"elseif", " (%a)", "print", " 3"}},
        ParseCase{"Statements",
                  "print 1 : print 2:print 3",
                  {"print", " 1", "print", " 2", "print", " 3"}},
        ParseCase{"EmptyStatementsDropped", "print 1 :: : print 2", {"print", " 1", "print", " 2"}},
        ParseCase{"Comment", "print 1 ; print 2", {"print", " 1"}},
        ParseCase{"SlashComment", "print 1 // : print 2", {"print", " 1"}},
        ParseCase{"QuotedColonAndSemicolon",
                  "print \"a:b;c\" : print 'd//e'",
                  {"print", " \"a:b;c\"", "print", " 'd//e'"}},
        ParseCase{"TrailingCarriageReturnTrimmed", "print 1\r", {"print", " 1"}},
        ParseCase{"ArgumentNotTrimmedAtStart", "sp  1, 2", {"sp", "  1, 2"}},
        ParseCase{"NameCharacters", "sp_a.b@9 x", {"sp_a.b@9", " x"}},
        // A Shift-JIS character whose trail byte is ":" (0x3A is not a trail byte, so use ";"-like
        // 0x5C): "ソ" is 83 5C; it must not be taken for syntax.
        ParseCase{"DoubleByteTrailNotSyntax",
                  "print \x83\x5C:print 2",
                  {"print", " \x83\x5C", "print", " 2"}},
        ParseCase{"TextLineKeepsEverything", "\x82\xa0; a:b\r", {"\x82\xa0; a:b\r"}},
        ParseCase{"DigitStartsText", "1 apple", {"1 apple"}},
        ParseCase{"LabelLine", "*start", {"*start"}}, ParseCase{"EmptyLine", "", {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// These registrations happen while parsing, before anything runs. The defsub name is trimmed ("
// mySub  " becomes "mySub"), and a host function's name is the text before the comma.
TEST(LineParserTables, DefsubAndHostFunctionsRegisteredAtParse) {
  test::resetTestEngine();
  tokensOf("defsub  mySub  ");
  tokensOf("funcLua luaFn, 1");
  tokensOf("funcSqu sqFn, 2");
  Interpreter& in = interp();
  EXPECT_TRUE(in.subroutines.count(crc32("mySub")));
  ASSERT_TRUE(in.hostFunctions.count(crc32("luaFn")));
  EXPECT_EQ(in.hostFunctions[crc32("luaFn")].host, Host::Lua);
  ASSERT_TRUE(in.hostFunctions.count(crc32("sqFn")));
  EXPECT_EQ(in.hostFunctions[crc32("sqFn")].host, Host::Squirrel);
}

// A last line with no line feed is kept only if it has at least two bytes: "a\nb" drops "b" while
// "a\nbc" keeps "bc". The line feed itself is never part of a line, but a "\r" before it is.
TEST(LineCutter, LastLineNeedsTwoBytes) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Worked example for "\xE0\n\n\x82": 0xE0 is a lead and absorbs the first line feed, so the
  // second one ends the line "\xE0\n". The trailing "\x82" is a single byte and is dropped.
  const Case cases[] = {
      {"a\nb", {"a"}},
      {"a\nbc", {"a", "bc"}},
      {"a\r\nb\r\n", {"a\r", "b\r"}},
      {"\n\n", {"", ""}},
      // A lead byte takes the following byte along, even a line feed.
      {"\x82\nx\ny", {"\x82\nx"}},
      // Lead-range bytes pair up from the last byte that is not one: an even run before the line
      // feed is whole characters, an odd one ends in a lead.
      {"\x82\x82\nab", {"\x82\x82", "ab"}},
      {"\x82\x82\x82\nab\ncd", {"\x82\x82\x82\nab", "cd"}},
      {"\x82"
       "A\x82\nb\ncd",
       {"\x82"
        "A\x82\nb",
        "cd"}},
      {"\xE0\n\n\x82", {"\xE0\n"}},
      {"ab\n\x82", {"ab"}},
  };
  // Each case is cut independently into lines that are compared in order, so an extra empty line
  // counts as a failure.
  for (const Case& c : cases) {
    std::vector<std::string> got;
    forEachScriptLine(c.text, [&](std::string_view l) { got.emplace_back(l); });
    EXPECT_EQ(got, c.lines);
  }
}

// The cutter looks for line feeds and judges each by the bytes before it; walking the text a
// character at a time must cut the same lines, whatever the mix of lead bytes and line feeds.
TEST(LineCutter, AgreesWithACharacterWalk) {
  // This is the reference model. A lead byte always skips itself and the next byte, whatever that
  // byte is. A line feed seen on its own closes a line. The tail is kept only at two bytes or
  // more, matching LastLineNeedsTwoBytes.
  auto walk = [](std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
      if (isSjisLead(text[i])) {
        i += 2;
        continue;
      }
      if (text[i] == '\n') {
        lines.emplace_back(text.substr(start, i - start));
        start = i + 1;
      }
      ++i;
    }
    if (start < text.size() && text.size() - start >= 2) lines.emplace_back(text.substr(start));
    return lines;
  };
  // In Shift-JIS, 0x82, 0x9F and 0xE0 are lead bytes while 0x40 and 0xA0 are not. The alphabet
  // therefore mixes leads, non-leads and line feeds in every order.
  const char alphabet[] = {'\n', 'a', '\x82', '\x40', '\xE0', '\xA0', '\x9F'};
  // The fixed seed makes failures repeatable. Texts are 0 to 23 bytes long, and ASSERT stops at
  // the first mismatch, naming its round.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    std::vector<std::string> got;
    forEachScriptLine(text, [&](std::string_view l) { got.emplace_back(l); });
    ASSERT_EQ(got, walk(text)) << "round " << round;
  }
}

// Labels and read tables go into shared global tables, so the engine is reset both before and
// after each test.
class LabelScanTest : public ::testing::Test {
 protected:
  void SetUp() override { test::resetTestEngine(); }
  void TearDown() override { test::resetTestEngine(); }
  test::CaptureIo io;

  // Parses the whole text and scans it as the file with the given hash. The hash appears in
  // reports and label records.
  bool scan(uint64_t hash, std::string_view text) {
    ScriptContent content;
    parseScriptText(text, content);
    return labelScan(hash, content);
  }
};

TEST_F(LabelScanTest, LabelsAndTextBlocks) {
  ASSERT_TRUE(scan(7,
                   "*start\nprint 1\n\x82\xa0 one\nprint 2\n*notALabel\n\n*second // c\n\n\x82\xa0 "
                   "new block\n"));
  const LabelRecord* start = findLabel(crc32("start"));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->line, 0);
  EXPECT_EQ(start->fileHash, 7u);
  EXPECT_EQ(findLabel(crc32("notALabel")), nullptr)
      << "labels inside a text block are not collected";
  ASSERT_NE(findLabel(crc32("second")), nullptr);
  EXPECT_EQ(findLabel(crc32("second"))->line, 6);
  AlreadyReadTable expected{{2, 0}, {8, 0}};
  EXPECT_EQ(alreadyReadTables()[7], expected);
  EXPECT_EQ(scriptDisplayName(7), "7");
}

// Half-width katakana and double-byte characters are valid in label names, and ":" ends the name.
TEST_F(LabelScanTest, KatakanaAndDoubleByteLabelNames) {
  ASSERT_TRUE(scan(1, "*\xb1\xb2_x\x82\xa0:rest\n"));
  EXPECT_NE(findLabel(crc32("\xb1\xb2_x\x82\xa0")), nullptr);
}

// The report reads "10[2]": hash 32 in base 32 is "10", followed by the 1-based line and the
// line's text.
TEST_F(LabelScanTest, BadLabelName) {
  EXPECT_FALSE(scan(32, "print 1\n*bad-name\n"));
  ASSERT_EQ(io.boxes.shown().size(), 1u);
  EXPECT_EQ(io.boxes.shown()[0].text, "10[2] *bad-name" + sj(" ※ラベル名が不正です"));
}

// The label is first recorded from file 1. File 2 repeats it on its third line, so the scan fails
// and reports "2[3]".
TEST_F(LabelScanTest, DuplicateLabelAcrossFiles) {
  ASSERT_TRUE(scan(1, "*same\n"));
  EXPECT_FALSE(scan(2, "\n\n*same\n"));
  ASSERT_EQ(io.boxes.shown().size(), 1u);
  EXPECT_EQ(io.boxes.shown()[0].text, "2[3] *same" + sj(" ※ラベルが重複しています"));
}

class ReadScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { test::resetTestEngine(); }
  void TearDown() override { test::resetTestEngine(); }
  test::TempGameDir dir;
  test::CaptureIo io;
};

// loadLabel scans every member of the archive, and readScript then reparses one member by the
// CRC-64 of its path. Afterwards the error command name is that file's hash text.
TEST_F(ReadScriptTest, LoadLabelReadsEveryScript) {
  dir.write("script.dat", test::buildScriptArchive({{"script/0.txt", "*a\nprint 1\n"},
                                                    {"script/x.txt", "*b\n\xe3\x81\x82 text\n"}}));
  ASSERT_TRUE(loadLabel());
  EXPECT_NE(findLabel(crc32("a")), nullptr);
  EXPECT_NE(findLabel(crc32("b")), nullptr);
  ScriptContent content;
  ASSERT_TRUE(readScript(crc64("script/0.txt"), content));
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(tokenTexts(content[1]), (std::vector<std::string>{"print", " 1"}));
  EXPECT_EQ(std::string(errorCommandName()), ulltos32(crc64("script/0.txt")));
}

// A script of several MiB: its text, stored bytes and token tables are large blocks. Every line
// arrives, the label after them is found, and the statement forms of lines far apart (different
// pages of the form table) each belong to their own line.
TEST_F(ReadScriptTest, LargeScript) {
  std::string text = "*top\n";
  const int lines = 60000;
  for (int i = 0; i < lines; ++i) {
    text += "mov %v" + std::to_string(i) + ", " + std::to_string(i) + " : print 1\n";
    text += "\xe3\x81\x82\xe3\x81\x84 " + std::to_string(i) + "\n\n";  // a text block
  }
  text += "*bottom\nend\n";
  // The assertion makes sure the text really is bigger than the large-block size, so the test
  // covers the large-block path.
  ASSERT_GT(text.size(), 2 * kLargeBlockBytes);
  dir.write("script.dat", test::buildScriptArchive({{"script/0.txt", text}}));
  ASSERT_TRUE(loadLabel());
  const LabelRecord* bottom = findLabel(crc32("bottom"));
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(bottom->line, 1 + 3 * lines);
  ScriptContent content;
  ASSERT_TRUE(readScript(crc64("script/0.txt"), content));
  ASSERT_EQ(content.size(), static_cast<size_t>(3 + 3 * lines));
  EXPECT_EQ(tokenTexts(content[1 + 3 * 54321]),
            (std::vector<std::string>{"mov", " %v54321, 54321", "print", " 1"}));
  EXPECT_EQ(tokenTexts(content[2 + 3 * lines]), (std::vector<std::string>{"end", ""}));
  // These are statement lines far apart, with 2050 = 1 + 3 * 683. Each one's first form must carry
  // its own command's hash, and asking twice must return the same stored object.
  for (size_t line : {size_t{1}, size_t{2050}, size_t{1 + 3 * 5000}, size_t{2 + 3 * lines}}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(content.statementForm(line, 0).nameHash, crc32(content[line].tokens[0]));
  }
  EXPECT_EQ(content.statementForm(1, 1).nameHash, crc32("print"));
  EXPECT_EQ(&content.statementForm(1, 0), &content.statementForm(1, 0));
}

// Each case starts clean: the engine is reset, the boxes cleared and any archive removed. Then
// loadLabel must fail with exactly one box that begins with the expected text.
TEST_F(ReadScriptTest, Failures) {
  struct Case {
    const char* name;
    std::function<std::string()> archive;
    std::string message;
  };
  auto good = [] { return test::buildScriptArchive({{"script/0.txt", "print 1\nprint 2\n"}}); };
  const std::string hashText = ulltos32(crc64("script/0.txt"));
  const Case cases[] = {
      {"Missing", nullptr, "loadLabel\nscript.dat "},
      {"TruncatedHeader", [] { return std::string("AC"); }, "loadLabel\nscript.dat "},
      {"CountLies",
       [&] {
         std::string a = good();
         a[4] ^= 0x10;  // the count grows far beyond the file
         return a;
       },
       "loadLabel\nscript.dat "},
      {"MemberCut",
       [&] {
         std::string a = good();
         a.resize(a.size() - 3);
         return a;
       },
       hashText + sj(": スクリプトの読み込みに失敗しました")},
      {"MemberCorrupt",
       [&] {
         std::string a = good();
         a[a.size() - 6] ^= 0x55;
         return a;
       },
       hashText + sj(": スクリプトの読み込みに失敗しました")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::resetTestEngine();
    io.boxes.clear();
    std::remove("script.dat");
    if (c.archive) dir.write("script.dat", c.archive());
    EXPECT_FALSE(loadLabel());
    ASSERT_EQ(io.boxes.shown().size(), 1u);
    EXPECT_EQ(io.boxes.shown()[0].text.substr(0, c.message.size()), c.message);
  }
}

// readScript opens the archive again on each call, so removing the file after the scan makes it
// fail with the system's "not found" text.
TEST_F(ReadScriptTest, ArchiveGoneAfterTheLabelScan) {
  dir.write("script.dat", test::buildScriptArchive({{"script/0.txt", "print 1\n"}}));
  ASSERT_TRUE(loadLabel());
  std::remove("script.dat");
  ScriptContent content;
  EXPECT_FALSE(readScript(crc64("script/0.txt"), content));
  ASSERT_EQ(io.boxes.shown().size(), 1u);
  EXPECT_EQ(io.boxes.shown()[0].text, "readScript\nscript.dat " + fs::systemErrorText(ENOENT));
}

// The unknown hash 0x1234 (4660) appears in base 32: 4 * 1024 + 17 * 32 + 20 gives "4HK".
TEST_F(ReadScriptTest, UnknownHash) {
  dir.write("script.dat", test::buildScriptArchive({{"script/0.txt", "print 1\n"}}));
  ASSERT_TRUE(loadLabel());
  ScriptContent content;
  EXPECT_FALSE(readScript(0x1234, content));
  ASSERT_EQ(io.boxes.shown().size(), 1u);
  EXPECT_EQ(io.boxes.shown()[0].text, "4HK" + sj(": スクリプトファイルハッシュが不正です"));
}

}  // namespace
}  // namespace tsumugi
