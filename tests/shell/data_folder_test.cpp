// loadSetting: the folder choice and its marker, the documents data folder, the settings transfer
// from another game of the same publisher, and names that would leave the documents folder.
#include "core/runtime/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "persist/archive.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "shell/data_folder_choice.h"
#include "support/command_helpers.h"

namespace tsumugi {
namespace {

using test::sj;
using test::Strings;

// The first question of loadSetting, kept in UTF-8 here because boxTexts converts the shown texts
// before comparing.
const std::string kAskWhere =
    "ドキュメントにセーブデータを保存しても宜しいですか？\n\nドキュメントを選ぶと同じブランドのゲー"
    "ム"
    "のセーブデータが\nドキュメントにあれば設定を一部引き継げるようになります。\n";
const std::string kAskGameFolder = "ゲームフォルダにセーブデータを作りますか？";

class DataFolderTest : public test::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    interp().startTime = timeGetTime();
    // The home folder: a folder of the game folder, with a Documents folder and no user-dirs.
    home = dir.path() + "/home";
    dir.write("home/Documents/keep", "");
    savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    CommandTest::TearDown();
  }

  // The result is the documents folder path followed by rest. With rest empty, it ends in a slash.
  std::string docs(const std::string& rest = "") const { return home + "/Documents/" + rest; }
  // The texts of the boxes shown, UTF-8.
  Strings boxTexts() const {
    Strings texts;
    for (const auto& box : io.boxes.shown()) texts.push_back(sjisToUtf8(box.text));
    return texts;
  }
  // A settings file of another game, written as that game would.
  void writeOtherGame(const std::string& relative, int32_t textSpeed) {
    // The text speed, a protect flag and a story variable are set so the transfer test can show
    // which of them are carried over.
    Settings other;
    other.TextSpeed = textSpeed;
    other.saveProtect[0] = 1;
    StoryVariables variables;
    variables.integers = {{"s_other", 5}};
    const std::string text = settingsText(other, 999, variables);
    // An empty file is written first so its folders exist. saveDataZlib then replaces it with the
    // compressed settings text.
    dir.write("home/Documents/" + relative, "");
    ASSERT_EQ(saveDataZlib(docs(relative), true, text), 0);
  }
  void answer(std::initializer_list<MessageBoxAnswer> answers) {
    for (MessageBoxAnswer a : answers) io.boxes.queueAnswer(a);
  }

  std::string home;
  std::string savedHome;
};

using A = MessageBoxAnswer;

TEST_F(DataFolderTest, TheThreeQuestionPaths) {
  const struct {
    const char* name;
    std::vector<A> answers;
    Strings questions;
    bool documents;
  } cases[] = {
      {"documents, confirmed", {A::Yes, A::Yes}, {kAskWhere, "documents"}, true},
      {"game folder, confirmed", {A::No, A::Yes}, {kAskWhere, kAskGameFolder}, false},
      {"both refused once, then the game folder",
       {A::Yes, A::No, A::No, A::No, A::No, A::Yes},
       {kAskWhere, "documents", kAskWhere, kAskGameFolder, kAskWhere, kAskGameFolder},
       false},
  };
  const std::string askDocuments = "ドキュメントにセーブデータを作りますか？\n" + docs("Pub/Game/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case removes the marker and clears boxes, settings and the data folder, so one case's
    // choice cannot decide the next.
    std::remove("save.dat");
    io.boxes.clear();
    resetSettings();
    setDataFolder("");
    for (A a : c.answers) io.boxes.queueAnswer(a);
    run("loadSetting", "\"Pub\", \"Game\"");
    Strings expected = c.questions;
    for (auto& q : expected) {
      if (q == "documents") q = askDocuments;
    }
    EXPECT_EQ(boxTexts(), expected);
    EXPECT_EQ(io.boxes.shown()[0].caption, "Confirm");
    EXPECT_EQ(io.boxes.shown()[0].buttons, MessageBoxButtons::YesNoCancel);
    EXPECT_EQ(interp().exitFlag, 0);
    // The marker save.dat holds "1" for the documents folder and is empty for the game folder.
    EXPECT_EQ(dir.read("save.dat"), c.documents ? "1" : "");
    EXPECT_EQ(dataFolder(), c.documents ? docs("Pub/Game/") : "");
    // The settings path is always under the data folder. An empty data folder leaves the relative
    // path save/setting.dat.
    EXPECT_EQ(settingsPath(), dataFolder() + "save/setting.dat");
    EXPECT_EQ(settings().Interpolation, 2);  // no settings file yet: the defaults
  }
}

TEST_F(DataFolderTest, CancelEndsTheRunWithoutAMarker) {
  answer({A::Cancel});
  run("loadSetting", "\"Pub\", \"Game\"");
  // Cancel sets exitFlag to 1, writes no marker and sets no settings path.
  EXPECT_EQ(interp().exitFlag, 1);
  EXPECT_FALSE(dir.exists("save.dat"));
  EXPECT_TRUE(settingsPath().empty()) << "nothing is written at the end of the run";
}

TEST_F(DataFolderTest, AMarkerDecidesWithoutAsking) {
  dir.write("save/save.dat", "1");  // the marker's second place
  run("loadSetting", "\"Pub\", \"Game\"");
  EXPECT_TRUE(io.boxes.shown().empty());
  EXPECT_EQ(dataFolder(), docs("Pub/Game/"));

  // A marker at the top takes priority over save/save.dat, and its empty content selects the game
  // folder.
  dir.write("save.dat", "");  // the first place wins
  run("loadSetting", "\"Pub\", \"Game\"");
  EXPECT_EQ(dataFolder(), "");
  EXPECT_TRUE(io.boxes.shown().empty());
}

TEST_F(DataFolderTest, TransferTakesTheChosenGamesSettingsWithTheTimeReset) {
  writeOtherGame("Pub/Beta/save/setting.dat", 9);
  writeOtherGame("Pub/Alpha/save/setting.dat", 7);
  writeOtherGame("Pub/.hidden/save/setting.dat", 1);
  // Only folders holding save/setting.dat are offered, and the hidden folder is skipped as well.
  writeOtherGame("Pub/Gamma/old-setting.dat", 1);  // not in a save folder
  dir.write("save.dat", "1");
  // Choosing row 0 picks Alpha from the listed Alpha, Beta.
  io.boxes.queueListChoice({true, 0});
  answer({A::Yes});
  run("loadSetting", "\"Pub\", \"Game\"");

  ASSERT_EQ(io.boxes.listsShown().size(), 1u);
  const ListDialogRequest& dialog = io.boxes.listsShown()[0];
  EXPECT_EQ(dialog.rows, (Strings{"Alpha", "Beta"}));
  EXPECT_EQ(sjisToUtf8(dialog.caption), "設定引継");
  EXPECT_EQ(sjisToUtf8(dialog.columnTitle), "設定の引き継ぎ可能なゲーム");
  EXPECT_EQ(boxTexts(), (Strings{"「Alpha」の設定を引き継ぎますか？"}));
  EXPECT_EQ(settings().TextSpeed, 7);
  EXPECT_EQ(settings().TotalTime, 0u);
  EXPECT_EQ(settings().saveProtect[0], 0) << "protection flags are not transferred";
  EXPECT_EQ(findIntVariable("s_other"), nullptr) << "story variables are not transferred";

  // This game's file was written at once, with the time reset.
  std::string text;
  ASSERT_EQ(loadDataZlib(docs("Pub/Game/save/setting.dat"), true, text), 0);
  // The file must start with the reset time line, and its lines end in CRLF.
  EXPECT_EQ(text.rfind("TotalTime = 0\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\nTextSpeed = 7\r\n"), std::string::npos);

  // The next start reads this game's own file and offers nothing.
  io.boxes.clear();
  resetSettings();
  run("loadSetting", "\"Pub\", \"Game\"");
  EXPECT_TRUE(io.boxes.listsShown().empty());
  EXPECT_EQ(settings().TextSpeed, 7);
}

TEST_F(DataFolderTest, TransferDialogQuestionsAndClosing) {
  writeOtherGame("Pub/Alpha/save/setting.dat", 7);
  dir.write("save.dat", "1");
  // Accept with nothing selected, refuse the question; accept Alpha, refuse; then close.
  io.boxes.queueListChoice({true, -1});
  io.boxes.queueListChoice({true, 0});
  io.boxes.queueListChoice({false, -1});
  answer({A::No, A::No});
  run("loadSetting", "\"Pub\", \"Game\"");
  EXPECT_EQ(boxTexts(),
            (Strings{"引き継ぎを行わなくて構いませんか？", "「Alpha」の設定を引き継ぎますか？"}));
  EXPECT_EQ(interp().exitFlag, 1);
  EXPECT_EQ(settings().TextSpeed, 20);
  EXPECT_FALSE(dir.exists("home/Documents/Pub/Game/save/setting.dat"));
}

TEST_F(DataFolderTest, NoTransferKeepsTheDefaults) {
  writeOtherGame("Pub/Alpha/save/setting.dat", 7);
  dir.write("save.dat", "1");
  // Accepting with no selection and answering Yes to the question keeps the defaults, and the run
  // goes on.
  io.boxes.queueListChoice({true, -1});
  answer({A::Yes});
  run("loadSetting", "\"Pub\", \"Game\"");
  EXPECT_EQ(interp().exitFlag, 0);
  EXPECT_EQ(settings().TextSpeed, 20);
  EXPECT_EQ(settings().Interpolation, 2);
}

TEST_F(DataFolderTest, NamesThatWouldLeaveTheDocumentsFolderAreRefused) {
  // A parent reference, an absolute path, a backslash and an empty name are each refused with one
  // message box, and the game folder is used instead.
  for (const char* args : {"\"..\", \"Game\"", "\"Pub\", \"../../etc\"", "\"/abs\", \"Game\"",
                           "\"Pub\", \"a\\\\b\"", "\"\", \"Game\""}) {
    SCOPED_TRACE(args);
    io.boxes.clear();
    dir.write("save.dat", "1");
    run("loadSetting", args);
    ASSERT_EQ(io.boxes.shown().size(), 1u);
    EXPECT_NE(sjisToUtf8(io.boxes.shown()[0].text).find(" はフォルダ名に使えません"),
              std::string::npos);
    EXPECT_EQ(dataFolder(), "");
    EXPECT_EQ(settingsPath(), "save/setting.dat");
  }
}

TEST_F(DataFolderTest, AMarkerThatCannotBeWrittenIsReported) {
  // A folder named save.dat makes writing the marker fail. After the two answers, a third box
  // reports the failure.
  dir.write("save.dat/inner", "");  // a folder where the marker should go
  answer({A::No, A::Yes});
  run("loadSetting", "\"Pub\", \"Game\"");
  ASSERT_EQ(io.boxes.shown().size(), 3u);
  EXPECT_EQ(sjisToUtf8(io.boxes.shown()[2].text).rfind("save.dat を保存出来ませんでした ", 0), 0u);
}

}  // namespace
}  // namespace tsumugi
