// The data folder and the save folder.
// Owns: the data folder (a path ending in a separator, or empty for the game folder itself),
// which holds "Information.txt" and the save folder, and the save folder inside it. `loadSetting`
// chooses the data folder; until then both are relative to the game folder.
#pragma once

#include <string>

namespace tsumugi {

const std::string& dataFolder();
void setDataFolder(std::string sjisFolder);
// The data folder + "save/".
std::string saveFolder();

}  // namespace tsumugi
