// The settings file: its text (key order, forms, the tail lines), the tolerant reader, and the
// file through the data-file container.
#include "persist/settings.h"

#include <gtest/gtest.h>

#include "core/convert/convert.h"
#include "persist/archive.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::sj;

// The keys of the file in the order they are written.
const std::vector<std::string> kKeyOrder = {
    "TotalTime",
    "StartingSetUp",
    "ResolutionWindow",
    "Resolution",
    "FullScreen",
    "ScreenAspect",
    "FullMode",
    "WindowWidth",
    "WindowHeight",
    "WindowChange",
    "WindowMenu",
    "MenuLock1",
    "WindowPos",
    "WindowMost",
    "ClientLeft",
    "ClientTop",
    "CacheAutoSize",
    "CacheMaxSize",
    "LookaHead",
    "HardwareVertex",
    "VertexShader",
    "PixelShader",
    "Interpolation",
    "TextureMax",
    "TexturePow2",
    "TextureSquare",
    "MipMap",
    "ColorMode",
    "ColorBlend",
    "VSyncWait",
    "LimitFPS",
    "MMX",
    "SSE",
    "SSE2",
    "Thread",
    "PowerSaver",
    "TaskTray",
    "SystemActive",
    "CursorClear",
    "CursorMove",
    "EffectSkip",
    "EffectCancel",
    "ConfirmSave",
    "ConfirmLoad",
    "ConfirmQSave",
    "ConfirmQLoad",
    "ConfirmMove",
    "ConfirmDelete",
    "ConfirmBack",
    "ConfirmNext",
    "ConfirmFormat",
    "ConfirmReplay",
    "ConfirmTitle",
    "ConfirmExit",
    "TextSpeed",
    "MessageClick",
    "AutoWait",
    "AutoChar",
    "PointWait",
    "MessageFade",
    "AlreadyReadSkip",
    "AlreadyReadAutoSkip",
    "AlreadyReadMoment",
    "SelectSkipMode",
    "SelectAutoMode",
    "FontFile",
    "FontStyle",
    "FontColor1",
    "FontColor2",
    "FontColor3",
    "WindowAlpha",
    "HardwareSound",
    "StreamBufferSize",
    "GlobalFocus",
    "MasterVolume",
    "MasterMute",
    "MovieVolume",
    "MovieMute",
    "BgmVolume",
    "BgmMute",
    "SeVolume",
    "SeMute",
    "SysSeVolume",
    "SysSeMute",
    "VoVolume",
    "VoMute",
    "SysVoVolume",
    "SysVoMute",
    "VoiceCancel",
    "VoiceWait",
    "BgmVolDown",
    "BgmMax",
    "BgmMin",
    "SeVolDown",
    "SeMax",
    "SeMin",
    "FadeVolDown",
    "CursorFile",
    "WallPaper",
    "saveProtect",
    "Integer",
    "String",
};

// The keys of a text, in the order their lines appear.
std::vector<std::string> keysOf(const std::string& text) {
  // Lines are split on CRLF; the key is the text before the first '=' with trailing spaces cut, so
  // "saveProtect=..." and "Integer=s_count=-3," give "saveProtect" and "Integer".
  std::vector<std::string> keys;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty()) {
      std::string key = line.substr(0, line.find('='));
      while (!key.empty() && key.back() == ' ') key.pop_back();
      keys.push_back(key);
    }
    // Skips the CRLF; when the last line has none, end is the text size and start passes it, which
    // ends the loop.
    start = end + 2;
  }
  return keys;
}

class SettingsTest : public ::testing::Test {
 protected:
  // Settings are reset on both sides because later tests change the process-wide settings().
  void SetUp() override { resetSettings(); }
  void TearDown() override { resetSettings(); }
  Settings fresh;
};

TEST_F(SettingsTest, DefaultTextHasEveryKeyInOrderWithItsForm) {
  StoryVariables variables;
  variables.integers = {{"s_count", -3}};
  variables.strings = {{"s_name", sj("花子")}};
  // TotalTime is passed apart from the Settings and written in hex, so 0x1A appears as "1A".
  const std::string text = settingsText(fresh, 0x1A, variables);
  EXPECT_EQ(keysOf(text), kKeyOrder);
  EXPECT_EQ(text.rfind("TotalTime = 1A\r\nStartingSetUp = 1\r\nResolutionWindow = 1\r\n", 0), 0u)
      << text;
  for (const char* expected :
       {"\r\nFullMode = 3\r\n", "\r\nTextureMax = -1\r\n", "\r\nConfirmMove = 0\r\n",
        "\r\nCursorClear = 5000\r\n", "\r\nPointWait = 4\r\n", "\r\nFontColor1 = 0xFFFFFF\r\n",
        "\r\nFontColor3 = 0x0\r\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  EXPECT_NE(text.find(sj("\r\nFontFile = ＭＳ ゴシック\r\n")), std::string::npos);
  std::string flags;
  // The saveProtect line holds 100 flags, each followed by a comma, and all are 0 by default.
  for (int i = 0; i < 100; ++i) flags += "0,";
  const std::string tail =
      "\r\nFadeVolDown = 250\r\nCursorFile = \r\nWallPaper = \r\nsaveProtect=" + flags +
      "\r\nInteger=s_count=-3,\r\nString=s_name='" + sj("花子") + "',\r\n";
  // The tail compares spacing exactly: the tail keys are written without blanks around '=',
  // variables as name=value and strings quoted.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(SettingsTest, EveryKeyRoundTripsByteForByte) {
  // A text giving every key a value of its own: the written text of what it loads is the same.
  std::string text = "TotalTime = 12345";
  // Values start at 100 and alternate sign by index: StartingSetUp (i = 1) gets 100 and
  // ResolutionWindow (i = 2) gets -101, so no two keys share a value.
  int n = 100;
  for (size_t i = 1; i < kKeyOrder.size(); ++i) {
    const std::string& key = kKeyOrder[i];
    // CursorFile and the keys after it are written separately below.
    if (key == "CursorFile") break;
    text += "\r\n" + key + " = ";
    if (key == "FontFile") {
      text += sj("游明朝");
    } else if (key.rfind("FontColor", 0) == 0) {
      // Colours go in their 0x hex form, for example 0x102030 + 100 = 0x102094, since a colour
      // without 0x is read differently.
      text += "0x" + itos16(0x102030 + n++);
    } else {
      text += itos10(n++ * (i % 2 ? 1 : -1));
    }
  }
  text +=
      "\r\nCursorFile = " + sj("画像/矢印.cur") + "\r\nWallPaper = wall/paper.bmp\r\nsaveProtect=";
  // Every third flag, starting with index 0, is 1; the others are 0.
  for (int i = 0; i < 100; ++i) text += i % 3 ? "0," : "1,";
  text += "\r\nInteger=s_a=1,s_b=-2,\r\nString=s_c='x',\r\n";

  StoryVariableItems items;
  // Passing true also reads saveProtect and the variable lines; the variables come back as raw
  // "name=value" items for the caller.
  applySettings(fresh, parseSettingsText(text), true, &items);
  EXPECT_EQ(items.integers, (std::vector<std::string>{"s_a=1", "s_b=-2"}));
  EXPECT_EQ(items.strings, (std::vector<std::string>{"s_c='x'"}));
  StoryVariables variables;
  variables.integers = {{"s_a", 1}, {"s_b", -2}};
  variables.strings = {{"s_c", "x"}};
  // TotalTime = 12345 is read as hex and written back as hex, so this comparison also covers its
  // round trip.
  EXPECT_EQ(settingsText(fresh, fresh.TotalTime, variables), text);
  // The working copies follow the loaded values.
  EXPECT_EQ(fresh.current.FontFile, sj("游明朝"));
  EXPECT_EQ(fresh.current.TextSpeed, fresh.TextSpeed);
  EXPECT_EQ(fresh.current.AutoWait, fresh.AutoWait);
  EXPECT_EQ(fresh.current.FontColor2, fresh.FontColor2);
}

TEST_F(SettingsTest, ReaderToleratesOddLines) {
  const struct {
    const char* name;
    std::string text;
    std::function<void(const Settings&)> check;
  } cases[] = {
      {"blanks around = and CR before LF", " TextSpeed \t=  7 \r\n",
       [](const Settings& s) { EXPECT_EQ(s.TextSpeed, 7); }},
      {"a last line without a line feed is ignored", "TextSpeed = 7\nAutoChar = 9",
       [](const Settings& s) {
         EXPECT_EQ(s.TextSpeed, 7);
         EXPECT_EQ(s.AutoChar, 50);
       }},
      {"the later of two lines wins", "BgmMax = 1\r\nBgmMax = 2\r\n",
       [](const Settings& s) { EXPECT_EQ(s.BgmMax, 2); }},
      {"a font name keeps the text before a comma", "FontFile = Sans,Bold\r\n",
       [](const Settings& s) { EXPECT_EQ(s.FontFile, "Sans"); }},
      {"a colour without 0x loses its first two digits", "FontColor1 = 123456\r\n",
       [](const Settings& s) { EXPECT_EQ(s.FontColor1, 0x3456); }},
      {"TotalTime is hexadecimal", "TotalTime = 1a\r\n",
       [](const Settings& s) { EXPECT_EQ(s.TotalTime, 26u); }},
      {"the first = of a line splits it", "WallPaper = a=b\r\n",
       [](const Settings& s) { EXPECT_EQ(s.WallPaper, "a=b"); }},
      {"unknown keys, lines without =, garbage and wrong case are ignored",
       std::string("Bogus = 1\r\nno equals here\r\n\x81\x3d\xff\x00==\r\ntextspeed = 3\r\n", 44),
       [](const Settings& s) { EXPECT_EQ(s.TextSpeed, 20); }},
      {"an empty value reads as 0 or empty", "SeMax =\r\nCursorFile=\r\n",
       [](const Settings& s) {
         EXPECT_EQ(s.SeMax, 0);
         EXPECT_EQ(s.CursorFile, "");
       }},
      {"the Confirm keys are the slots of the table", "ConfirmMove = 1\r\nConfirmExit = 0\r\n",
       [](const Settings& s) {
         EXPECT_EQ(s.confirm[4], 1);
         EXPECT_EQ(s.confirm[11], 0);
       }},
  };
  // Each case starts from default Settings, so defaults such as TextSpeed 20 and AutoChar 50 show
  // which lines were ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings values;
    applySettings(values, parseSettingsText(c.text), true, nullptr);
    c.check(values);
  }
}

TEST_F(SettingsTest, ATransferredFileCarriesNeitherFlagsNorVariables) {
  const std::string text =
      "TextSpeed = 3\r\nsaveProtect=1,1,\r\nInteger=s_a=1,\r\nString=s_b='x',\r\n";
  StoryVariableItems items;
  // With false, saveProtect stays 0 and no variable items are produced, though ordinary keys like
  // TextSpeed still load.
  applySettings(fresh, parseSettingsText(text), false, &items);
  EXPECT_EQ(fresh.TextSpeed, 3);
  EXPECT_EQ(fresh.saveProtect[0], 0);
  EXPECT_TRUE(items.integers.empty());
  EXPECT_TRUE(items.strings.empty());

  applySettings(fresh, parseSettingsText(text), true, &items);
  EXPECT_EQ(fresh.saveProtect[0], 1);
  EXPECT_EQ(fresh.saveProtect[1], 1);
  // "1,1," sets only the first two flags; the rest keep their earlier values.
  EXPECT_EQ(fresh.saveProtect[2], 0);
  EXPECT_EQ(items.integers, (std::vector<std::string>{"s_a=1"}));
}

TEST_F(SettingsTest, WritingTurnsBackslashesIntoSlashesInTheValuesThemselves) {
  fresh.CursorFile = sj("画像\\表.cur");  // 表 has 0x5C as its second byte: it stays
  fresh.WallPaper = "a\\b\\c.bmp";
  // settingsText rewrites the stored paths themselves, not only the text it returns.
  const std::string text = settingsText(fresh, 0, {});
  // The backslash after the first folder name becomes '/', while the 0x5C inside the double-byte
  // character is kept.
  EXPECT_EQ(fresh.CursorFile, sj("画像/表.cur"));
  EXPECT_EQ(fresh.WallPaper, "a/b/c.bmp");
  EXPECT_NE(text.find("\r\nWallPaper = a/b/c.bmp\r\n"), std::string::npos);
}

TEST_F(SettingsTest, CacheLimitInBytesDoesNotOverflow) {
  fresh.CacheMaxSize = 4096;
  // 4096 MiB is 2^32 bytes, which would overflow a 32-bit value, so the result is compared as
  // int64_t.
  EXPECT_EQ(fresh.cacheMaxBytes(), int64_t{4096} << 20);
}

class SettingsFileTest : public SettingsTest {
 protected:
  test::TempGameDir dir;
  test::CaptureIo io;
};

TEST_F(SettingsFileTest, MissingFileGivesDefaultsWithLinearFiltering) {
  settings().TextSpeed = 99;
  // A missing file is not an error: no box, only Interpolation is set to 2, and other values such
  // as TextSpeed keep what they had.
  EXPECT_EQ(readSettingsFile("save/setting.dat", true, nullptr), SettingsLoad::Missing);
  EXPECT_EQ(settings().Interpolation, 2);
  EXPECT_EQ(settings().TextSpeed, 99);
  // A folder named setting.dat is treated like an absent file.
  dir.write("save/setting.dat/inner", "x");  // a folder counts as missing
  EXPECT_EQ(readSettingsFile("save/setting.dat", true, nullptr), SettingsLoad::Missing);
  EXPECT_TRUE(io.boxes.shown().empty());
}

TEST_F(SettingsFileTest, DamagedFilesAreReportedAndChangeNothing) {
  std::string big(1048577, 'x');
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", " は不正なファイルです"},
      {"over 1 MiB", big, " は不正なファイルです"},
      {"not inflatable", std::string("\x10\x00\x00\x00garbage!", 12), " の読み込みに失敗しました"},
      {"a length the stream cannot reach", std::string("\xff\xff\xff\x7f\x78\x9c\x03\x00", 8),
       " の読み込みに失敗しました"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("save/setting.dat", c.bytes);
    io.boxes.clear();
    // TextSpeed is set to 42 before each read so it shows the failed read changed nothing.
    settings().TextSpeed = 42;
    EXPECT_EQ(readSettingsFile("save/setting.dat", true, nullptr), SettingsLoad::Failed);
    EXPECT_EQ(settings().TextSpeed, 42);
    ASSERT_EQ(io.boxes.shown().size(), 1u);
    EXPECT_NE(io.boxes.shown()[0].text.find(sj(c.message)), std::string::npos);
  }
}

TEST_F(SettingsFileTest, WrittenFileReadsBack) {
  settings().BgmVolume = 33;
  settings().saveProtect[99] = 1;
  // In the game folder the save folder is the game's own: a missing one is reported.
  EXPECT_FALSE(writeSettingsFile("save/setting.dat", "x"));
  ASSERT_EQ(io.boxes.shown().size(), 1u);
  EXPECT_EQ(io.boxes.shown()[0].text.rfind("saveDataZlib\n", 0), 0u);
  dir.write("save/keep", "");
  ASSERT_TRUE(writeSettingsFile("save/setting.dat", settingsText(settings(), 77, {})));
  std::string stored;
  ASSERT_EQ(loadDataZlib("save/setting.dat", true, stored), 0);
  // The stored file is the compressed container, with TotalTime 77 written as "4D".
  EXPECT_EQ(stored.rfind("TotalTime = 4D\r\n", 0), 0u);

  // After the reset only the file can supply these values; passing true restores saveProtect as
  // well.
  resetSettings();
  EXPECT_EQ(readSettingsFile("save/setting.dat", true, nullptr), SettingsLoad::Loaded);
  EXPECT_EQ(settings().BgmVolume, 33);
  EXPECT_EQ(settings().saveProtect[99], 1);
  EXPECT_EQ(settings().TotalTime, 77u);
}

}  // namespace
}  // namespace tsumugi
