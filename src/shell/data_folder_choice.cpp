/*
 * Settles at start-up, through the loadSetting command, where the player's data lives, then reads
 * the settings and the already-read record. The command checks both folder names, then follows the
 * marker file: a missing or unreadable marker leads to chooseDataFolder's questions; otherwise an
 * empty marker keeps the game folder and any other content selects the documents folder. When the
 * documents data folder has no settings file of its own, the other games under the publisher
 * folder that have one are offered. The interpreter's exit flag, set by Cancel or by closing the
 * dialog, ends the sequence early.
 */
#include "shell/data_folder_choice.h"

#include <algorithm>
#include <functional>

#include "core/builtins/setting_commands.h"
#include "core/builtins/system_commands.h"
#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/data_folder.h"
#include "core/runtime/error.h"
#include "core/runtime/host_api.h"
#include "persist/already_read.h"
#include "persist/settings.h"
#include "platform/fs.h"
#include "platform/ui.h"
#include "sprite/image_cache.h"

namespace tsumugi {

namespace {

// The marker is looked for in the game folder first, then under save/.
constexpr char kMarker[] = "save.dat";
constexpr char kSavedMarker[] = "save/save.dat";
constexpr char kSettingsTail[] = "/save/setting.dat";
// Limits the recursion of searchSettings to 16 levels below the publisher folder.
constexpr int kMaxSearchDepth = 16;

// A name that stays one folder inside its parent.
bool isPlainFolderName(std::string_view name) {
  // Steps by Shift-JIS character length, so a trail byte of a double-byte character is never taken
  // for a '\\' separator.
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size(); i += sjis::charLength(name, i)) {
    const char c = name[i];
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

// Only Yes counts; No, or any other answer, gives false.
bool askYes(std::string text, MessageBoxButtons buttons = MessageBoxButtons::YesNo) {
  return showBox("Confirm", std::move(text), buttons, MessageBoxIcon::Question) ==
         MessageBoxAnswer::Yes;
}

// folder and relative each end with "/" (relative starts empty). Entries starting with '.' are
// skipped. Each file whose relative path ends in "/save/setting.dat" adds its prefix:
// "GameB/save/setting.dat" adds "GameB", and nested folders give names such as "Series/GameC".
void searchSettings(const std::string& folder, const std::string& relative, int depth,
                    std::vector<std::string>& found) {
  if (depth > kMaxSearchDepth) return;
  for (const fs::DirectoryEntry& entry : fs::listDirectory(folder)) {
    if (entry.name.empty() || entry.name[0] == '.') continue;
    const std::string path = folder + entry.name;
    const std::string rel = relative + entry.name;
    if (entry.isDirectory) {
      searchSettings(path + "/", rel + "/", depth + 1, found);
      continue;
    }
    // "<name>/save/setting.dat": the name is what lies before the tail.
    const std::string_view tail = kSettingsTail;
    if (rel.size() > tail.size() && rel.ends_with(tail)) {
      found.push_back(rel.substr(0, rel.size() - tail.size()));
    }
  }
}

// Reads the chosen settings (or the game's own) and the already-read record.
void readSettingsAndRecord(std::string_view publisherFolder, bool offerTransfer) {
  // A chosen game's settings are loaded from its file, the accumulated TotalTime is zeroed, and
  // the result is saved at once. Choosing none loads the game's own settings.
  if (offerTransfer) {
    const std::string chosen = settingsTransferDialog(publisherFolder);
    // Closing the dialog sets the exit flag; nothing is loaded, not even the already-read record.
    if (interp().exitFlag) return;
    if (!chosen.empty()) {
      loadSettings(std::string(publisherFolder) + chosen + kSettingsTail);
      settings().TotalTime = 0;
      saveSettings();
    } else {
      loadSettings();
    }
  } else {
    loadSettings();
  }
  loadAlreadyRead();
}

void loadSettingCommand(HostApi& api) {
  const std::string publisher = api.argString(1);
  const std::string game = api.argString(2);
  const std::string documents = fs::documentsFolder();  // read once: it reads a settings file
  bool documentsUsable = !documents.empty();
  // Each bad name is reported separately. Any bad name keeps the data in the game folder for this
  // run.
  for (const std::string& name : {publisher, game}) {
    if (!isPlainFolderName(name)) {
      errorc(name + TSU_SJIS(" はフォルダ名に使えません"));
      documentsUsable = false;
    }
  }

  std::string marker;
  const char* markerPath = fs::isFile(kMarker)        ? kMarker
                           : fs::isFile(kSavedMarker) ? kSavedMarker
                                                      : nullptr;
  // With bad names the data stays in the game folder, without asking and without writing a marker.
  if (!documentsUsable) {
    setDataFolder("");
  } else if (markerPath == nullptr || !fs::readFile(markerPath, marker)) {
    chooseDataFolder(documentsDataFolder(documents, publisher, game));
    if (interp().exitFlag) return;
  } else {
    // An empty marker keeps the game folder; any other content selects the documents folder.
    setDataFolder(marker.empty() ? "" : documentsDataFolder(documents, publisher, game));
  }

  // This must follow the data folder's choice above, because the settings path lies in the chosen
  // save folder.
  setSettingsPath(saveFolder() + "setting.dat");
  const bool ownFileMissing = !fs::isFile(settingsPath());
  if (!dataFolder().empty() && ownFileMissing) {
    // The publisher folder: the data folder without its last component.
    const std::string& folder = dataFolder();
    // Drops "game/" from the data folder. For documents "D/", publisher "P" and game "G", "D/P/G/"
    // (6 characters) minus 2 leaves "D/P/". This relies on the data folder having
    // documentsDataFolder's form.
    readSettingsAndRecord(folder.substr(0, folder.size() - game.size() - 1), true);
  } else {
    readSettingsAndRecord({}, false);
  }
  // The image cache starts from the setting; the device replaces it when the size is automatic.
  setCacheBudget(static_cast<uint64_t>(std::max<int64_t>(0, settings().cacheMaxBytes())));
}

constexpr CommandEntry kDataFolderCommands[] = {
    hostCommand("loadSetting", "vv", loadSettingCommand),
};

}  // namespace

// A plain concatenation: documents is expected to end with a separator already.
std::string documentsDataFolder(std::string_view documents, std::string_view publisher,
                                std::string_view game) {
  return std::string(documents) + std::string(publisher) + "/" + std::string(game) + "/";
}

// Loops until a decision: Yes then No clears the data folder and asks again, and No then No also
// asks again. The marker gets "1" for the documents folder and stays empty for the game folder.
void chooseDataFolder(const std::string& documentsData) {
  std::string content;
  for (;;) {
    const MessageBoxAnswer answer =
        showBox("Confirm",
                TSU_SJIS("ドキュメントにセーブデータを保存しても宜しいですか？\n\n"
                         "ドキュメントを選ぶと同じブランドのゲームのセーブデータが\n"
                         "ドキュメントにあれば設定を一部引き継げるようになります。\n"),
                MessageBoxButtons::YesNoCancel, MessageBoxIcon::Question);
    if (answer == MessageBoxAnswer::Yes) {
      setDataFolder(documentsData);
      if (askYes(TSU_SJIS("ドキュメントにセーブデータを作りますか？\n") + documentsData)) {
        content = "1";
        break;
      }
      setDataFolder("");
    } else if (answer == MessageBoxAnswer::No) {
      if (askYes(TSU_SJIS("ゲームフォルダにセーブデータを作りますか？"))) {
        setDataFolder("");
        break;
      }
    } else {
      interp().exitFlag = 1;
      return;
    }
  }
  // The marker is always written to "save.dat" in the game folder, even when it was read from
  // save/save.dat.
  if (!fs::writeFileAtomic(kMarker, content)) {
    errord(std::string(kMarker) + TSU_SJIS(" を保存出来ませんでした ") + fs::lastErrorText());
  }
}

// Sorted by byte order of the relative names.
std::vector<std::string> transferCandidates(std::string_view publisherFolder) {
  std::vector<std::string> found;
  searchSettings(std::string(publisherFolder), "", 0, found);
  std::sort(found.begin(), found.end());
  return found;
}

// Returns empty without a dialog when no game qualifies. Closing the dialog sets the exit flag. A
// choice with no row asks whether to skip the transfer. A row asks to confirm that game, and only
// a confirmed row sets chosen.
std::string settingsTransferDialog(std::string_view publisherFolder) {
  const std::vector<std::string> candidates = transferCandidates(publisherFolder);
  if (candidates.empty()) return {};
  ListDialogRequest dialog;
  dialog.caption = TSU_SJIS("設定引継");
  dialog.columnTitle = TSU_SJIS("設定の引き継ぎ可能なゲーム");
  dialog.rows = candidates;
  dialog.acceptLabel = TSU_SJIS("決定");
  dialog.closeLabel = TSU_SJIS("終了");
  dialog.topmost = settings().WindowMost != 0;
  std::string chosen;
  messageBoxes().showList(dialog, [&](const ListDialogChoice& choice) {
    if (!choice.accepted) {
      interp().exitFlag = 1;
      return true;
    }
    if (choice.row < 0) return askYes(TSU_SJIS("引き継ぎを行わなくて構いませんか？"));
    const std::string& name = candidates[static_cast<size_t>(choice.row)];
    if (!askYes(TSU_SJIS("「") + name + TSU_SJIS("」の設定を引き継ぎますか？"))) return false;
    chosen = name;
    return true;
  });
  return chosen;
}

const EngineModule kDataFolderModule{.name = "data-folder", .commands = kDataFolderCommands};

}  // namespace tsumugi
