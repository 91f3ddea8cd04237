// The already-read record: its text, "already.dat", and reading it back into changed scripts.
#include "persist/already_read.h"

#include <gtest/gtest.h>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "persist/archive.h"
#include "support/command_helpers.h"
#include "support/engine_fixture.h"

namespace tsumugi {
namespace {

using Strings = std::vector<std::string>;

// Fixture for the already-read tests: each case runs a pair of scripts, then reads or changes the
// per-script table of read flags, keyed by the CRC-64 of the script path and then by the line
// number of each text block.
class AlreadyReadTest : public test::EngineTest {
 protected:
  // Blocks start at lines 3, 10 and 25 of script/b.txt.
  static std::string blocksScript(int extraBlocks = 0) {
    std::string s = "*b\n\n\n\xe3\x81\x82\n";  // 0-3
    for (int i = 4; i < 10; ++i) s += "\n";    // 4-9
    s += "\xe3\x81\x84\n";                     // 10
    for (int i = 11; i < 25; ++i) s += "\n";   // 11-24
    s += "\xe3\x81\x86\n";                     // 25
    for (int i = 0; i < extraBlocks; ++i) s += "\n\xe3\x81\x88\n";
    return s;
  }
  const uint64_t kB = crc64("script/b.txt");
  // The prefix of this script's line in the record: "S", the key in the 32-digit form that
  // ulltos32 gives, then "=".
  std::string line() const { return "S" + ulltos32(kB) + "="; }
};

TEST_F(AlreadyReadTest, TextHasOneDigitPerBlockInLineOrder) {
  ASSERT_TRUE(run({{"script/0.txt", "end\n"}, {"script/b.txt", blocksScript()}}));
  alreadyReadTables()[kB][10] = 1;
  std::string text = alreadyReadText();
  EXPECT_NE(text.find(line() + "010\r\n"), std::string::npos) << text;
}

TEST_F(AlreadyReadTest, SaveThenLoadIntoAnEditedScript) {
  ASSERT_TRUE(run({{"script/0.txt", "end\n"}, {"script/b.txt", blocksScript()}}));
  alreadyReadTables()[kB][3] = 1;
  alreadyReadTables()[kB][25] = 1;
  // saveAlreadyRead zlib-packs the same text that alreadyReadText returns, which the next lines
  // check byte for byte.
  saveAlreadyRead();
  ASSERT_TRUE(dir.exists("save/already.dat"));
  std::string stored;
  ASSERT_EQ(loadDataZlib("save/already.dat", true, stored), 0);
  EXPECT_EQ(stored, alreadyReadText());

  // The script gains two blocks: the old digits apply to the first three, the new ones are unread.
  ASSERT_TRUE(run({{"script/0.txt", "end\n"}, {"script/b.txt", blocksScript(2)}}));
  // The stored digits "101" map onto the blocks at 3, 10 and 25. The new blocks at 27 and 29 find
  // no digit and stay at 0.
  loadAlreadyRead();
  std::vector<int> flags;
  for (const auto& [lineIndex, flag] : alreadyReadTables()[kB]) flags.push_back(flag);
  EXPECT_EQ(flags, (std::vector<int>{1, 0, 1, 0, 0}));
  // Loading a record that matches existing scripts shows no message box.
  EXPECT_TRUE(boxTexts().empty());
}

TEST_F(AlreadyReadTest, MissingFileLeavesEverythingUnread) {
  ASSERT_TRUE(run({{"script/0.txt", "end\n"}, {"script/b.txt", blocksScript()}}));
  // Nothing was saved in this run, so there is no file to read and every flag keeps its initial 0.
  loadAlreadyRead();
  for (const auto& [lineIndex, flag] : alreadyReadTables()[kB]) EXPECT_EQ(flag, 0);
  EXPECT_TRUE(boxTexts().empty());
}

TEST_F(AlreadyReadTest, ReadingStopsAtNonDigitsAndSkipsVanishedScripts) {
  ASSERT_TRUE(run({{"script/0.txt", "end\n"}, {"script/b.txt", blocksScript()}}));
  // A script that no longer exists, then a line whose carriage return must not become a flag.
  applyAlreadyReadText("SABC=111\r\n" + line() + "1\r\n");
  std::vector<int> flags;
  for (const auto& [lineIndex, flag] : alreadyReadTables()[kB]) flags.push_back(flag);
  EXPECT_EQ(flags, (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(boxTexts(), (Strings{"ABC が存在しなくなっています"}));
}

TEST_F(AlreadyReadTest, ReadTextIsRememberedByTheSaveAlreadyCommand) {
  test::passTextLinesOver();
  // Script 0 jumps into b.txt, so all three text lines are shown before saveAlready writes the
  // record. The expected digits are therefore "111".
  ASSERT_TRUE(
      run({{"script/0.txt", "goto *b\n"}, {"script/b.txt", blocksScript() + "saveAlready\n"}}));
  std::string stored;
  ASSERT_EQ(loadDataZlib("save/already.dat", true, stored), 0);
  EXPECT_NE(stored.find(line() + "111\r\n"), std::string::npos) << stored;
}

}  // namespace
}  // namespace tsumugi
