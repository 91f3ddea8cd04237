// The setting commands, and the settings file carrying the played time and the story's "s_"
// variables from one run to the next.
#include "core/builtins/setting_commands.h"

#include <gtest/gtest.h>

#include "persist/archive.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "support/command_helpers.h"

namespace tsumugi {
namespace {

using test::sj;

// The fixture installs a virtual clock before reading startTime, so played time counts from a
// known 1000 ms and not from the real clock. It declares the int r and the string t, which serve
// as the targets the get commands write into.
class SettingCommandsTest : public test::CommandTest {
 protected:
  // setClock must run before timeGetTime, or startTime would come from the real clock and every
  // played-time sum would drift.
  void SetUp() override {
    CommandTest::SetUp();
    setClock(&clock);
    interp().startTime = timeGetTime();
    run("int", "r");
    run("string", "t");
  }
  // The clock is cleared after the base teardown, so any teardown step that reads the time still
  // sees the virtual clock.
  void TearDown() override {
    CommandTest::TearDown();
    setClock(nullptr);
  }
  // Both helpers dereference without a check; they rely on SetUp having declared r and t.
  static int32_t r() { return *findIntVariable("r"); }
  static std::string t() { return *findStringVariable("t"); }
  VirtualClock clock{1000};
};

// Each setter is followed by its getter, and the table covers three ways of storing a value: as
// given, the low byte only (300 & 255 = 44), or a flag where any nonzero value, including -1 and
// 9, reads back as 1.
TEST_F(SettingCommandsTest, PairsStoreAsTheirKindSays) {
  const struct {
    const char* set;
    const char* get;
    const char* value;
    int32_t expected;
  } cases[] = {
      {"setEffectSkip", "getEffectSkip", "6", 6},          // as given
      {"setWindowAlpha", "getWindowAlpha", "-3", -3},      // as given
      {"setPointWait", "getPointWait", "300", 300 & 255},  // the low byte
      {"setEffectCancel", "getEffectCancel", "0", 0},      // flags: value != 0
      {"setMessageClick", "getMessageClick", "0", 0},
      {"setMessageFade", "getMessageFade", "0", 0},
      {"setAlreadyReadSkip", "getAlreadyReadSkip", "5", 1},
      {"setAlreadyReadAutoSkip", "getAlreadyReadAutoSkip", "-1", 1},
      {"setAlreadyReadMoment", "getAlreadyReadMoment", "2", 1},
      {"setSelectAutoMode", "getSelectAutoMode", "9", 1},
      {"setSelectSkipMode", "getSelectSkipMode", "1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    run(c.set, c.value);
    run(c.get, "%r");
    EXPECT_EQ(r(), c.expected);
  }
  // No pair produces a report, even for out-of-range or negative values.
  EXPECT_TRUE(reports().empty());
}

// The first argument is the value and the second is the slot; only the low four bits of the slot
// count.
TEST_F(SettingCommandsTest, ConfirmationSlotsAreTheIndexAnd15) {
  run("setConfirmDialog", "0, 17");  // slot 1: ConfirmLoad
  // 17 & 15 = 1, so slot 1 receives the value 0 unchanged.
  EXPECT_EQ(settings().confirm[1], 0);
  run("setConfirmDialog", "4, 4");  // slot 4: ConfirmMove, a flag
  // Slot 4 keeps a flag, so the value 4 is stored as 1.
  EXPECT_EQ(settings().confirm[4], 1);
  run("setConfirmDialog", "1, 15");  // a slot no key writes
  // 31 & 15 = 15, the slot that was just given 1.
  run("getConfirmDialog", "31, %r");
  EXPECT_EQ(r(), 1);
  // This test never sets slot 0, yet it reads 1.
  run("getConfirmDialog", "0, %r");
  EXPECT_EQ(r(), 1);
}

TEST_F(SettingCommandsTest, GameNameWallpaperAndTheDisplayValues) {
  run("getGameName", "$t");
  EXPECT_EQ(t(), "Bellwyn");
  // The path is expected back as the Shift-JIS form of the written text, with the backslash kept.
  runUtf8("setWallPaper", "\"壁紙\\青.bmp\"");
  run("getWallPaper", "$t");
  EXPECT_EQ(t(), sj("壁紙\\青.bmp"));
  // getFullScreen reads the settings field directly, so a value set without any command shows up.
  settings().FullScreen = 1;
  run("getFullScreen", "%r");
  EXPECT_EQ(r(), 1);
  run("getScreenAspect", "%r");
  EXPECT_EQ(r(), 0);
}

// Without setSettingsPath, saveSetting neither writes a file nor reports.
TEST_F(SettingCommandsTest, NothingIsWrittenBeforeASettingsPathIsSettled) {
  run("saveSetting", "");
  EXPECT_FALSE(dir.exists("save/setting.dat"));
  EXPECT_TRUE(reports().empty());
}

TEST_F(SettingCommandsTest, OneRunWritesWhatTheNextReads) {
  // Writing a file under save/ makes the save folder exist before saving.
  dir.write("save/keep", "");
  setSettingsPath("save/setting.dat");
  settings().TotalTime = 0x10;
  run("int", "s_score = 12, plain = 3");
  runUtf8("string", "s_name = '花子', other = 'x'");
  run("setEffectSkip", "3");
  // 65999 ms truncates to 65 whole seconds; the odd 999 ms shows that parts of a second are
  // dropped.
  clock.advance(65'999);  // 65 whole seconds
  run("saveSetting", "");
  ASSERT_TRUE(reports().empty()) << reportLines()[0];

  std::string text;
  // The file is zlib-compressed text; a result of 0 means it was read.
  ASSERT_EQ(loadDataZlib("save/setting.dat", true, text), 0);
  // 0x10 + 65 = 81, which is 0x51, and the file writes it as hex with no prefix; rfind at 0 checks
  // that this is the first line.
  EXPECT_EQ(text.rfind("TotalTime = 51\r\n", 0), 0u);  // 0x10 + 65
  // Only the s_ variables are written, each on its own Integer= or String= line that ends in a
  // comma and CRLF; plain and other are left out.
  EXPECT_NE(text.find("\r\nInteger=s_score=12,\r\nString=s_name='" + sj("花子") + "',\r\n"),
            std::string::npos);

  // The next run: the variables come back (the others do not), so do the settings.
  resetEngine();
  test::resetTestEngine();
  registerAllCommands();
  setSettingsPath("save/setting.dat");
  // Loading has to follow setSettingsPath; it brings back both the settings fields and the s_
  // variables.
  ASSERT_TRUE(loadSettings());
  EXPECT_EQ(settings().EffectSkip, 3);
  EXPECT_EQ(settings().TotalTime, 0x51u);
  ASSERT_NE(findIntVariable("s_score"), nullptr);
  EXPECT_EQ(*findIntVariable("s_score"), 12);
  ASSERT_NE(findStringVariable("s_name"), nullptr);
  EXPECT_EQ(*findStringVariable("s_name"), sj("花子"));
  EXPECT_EQ(findIntVariable("plain"), nullptr);
  run("int", "r");
  // Resetting the engine reset startTime too, so it is taken again before time is allowed to pass.
  interp().startTime = timeGetTime();
  clock.advance(2'000);
  run("getTotalTime", "%r");
  // getTotalTime adds the stored 81 seconds to the 2 seconds of this run.
  EXPECT_EQ(r(), 0x51 + 2);
}

TEST_F(SettingCommandsTest, TheEndOfTheRunWritesTheFile) {
  dir.write("save/keep", "");
  setSettingsPath("save/setting.dat");
  run("setPointWait", "9");
  // The shutdown steps write the settings file; resetSettings then clears memory, so the 9 read
  // back can only come from the file.
  runShutdownSteps();
  resetSettings();
  setSettingsPath("save/setting.dat");
  ASSERT_TRUE(loadSettings());
  EXPECT_EQ(settings().PointWait, 9);
}

TEST_F(SettingCommandsTest, ATransferredFileMustExist) {
  // A path that is given explicitly must name an existing file, or the load fails.
  EXPECT_FALSE(loadSettings("elsewhere/save/setting.dat"));
  EXPECT_TRUE(loadSettings());  // the game's own missing file gives the defaults
}

}  // namespace
}  // namespace tsumugi
