// Where the player's data lives, settled once at start-up by `loadSetting`: the game folder, or a
// folder under the user's documents shared by the games of one publisher; the offer to take over
// another such game's settings; and the reading of the settings file and the already-read record.
// Owns: the location marker "save.dat" (empty: the game folder; "1": the documents folder), the
// three questions of the folder choice and the settings-transfer dialog. May include everything
// below the shell.
//
// Decided here:
// - A publisher or game folder name that could leave the documents folder ("", ".", "..", a
//   separator, a drive colon) is refused with a report, and the data stays in the game folder
//   for that run (nothing is asked and no marker is written).
// - A marker that cannot be written is reported (once, when the choice is made).
// - The transfer dialog lists the other games sorted by name, and searches at most 16 folders
//   deep.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/commands.h"

namespace tsumugi {

// The documents data folder for a publisher and a game: the documents folder (fs::documentsFolder)
// + p + "/" + g + "/".
std::string documentsDataFolder(std::string_view documents, std::string_view publisher,
                                std::string_view game);

// Asks where the data goes (the game folder or `documentsData`) until the player decides, sets
// the data folder and writes the marker; Cancel sets the exit flag and writes nothing.
void chooseDataFolder(const std::string& documentsData);

// The games below a publisher folder that have a settings file ("<name>/save/setting.dat"), by
// name.
std::vector<std::string> transferCandidates(std::string_view publisherFolder);

// Offers the candidates' settings; the chosen game's name, or empty when none was chosen or the
// dialog was closed (which sets the exit flag).
std::string settingsTransferDialog(std::string_view publisherFolder);

// loadSetting (publisher, game).
extern const EngineModule kDataFolderModule;

}  // namespace tsumugi
