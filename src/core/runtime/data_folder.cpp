/*
 * Stores the data folder path; saveFolder appends "save/", so an empty folder gives plain "save/".
 */
#include "core/runtime/data_folder.h"

namespace tsumugi {

namespace {
std::string g_dataFolder;
}

const std::string& dataFolder() {
  return g_dataFolder;
}
void setDataFolder(std::string folder) {
  g_dataFolder = std::move(folder);
}
std::string saveFolder() {
  return g_dataFolder + "save/";
}

}  // namespace tsumugi
