// The setting commands that need nothing above the language: `saveSetting`, `getGameName`, the
// wallpaper, confirmation, effect, message and skip pairs; and `saveSettings` / `loadSettings`,
// which carry the story's "s_" variables between the variable tables and the settings file
// (persist/settings). The commands that depend on the window and the display (`loadSetting`,
// `getScreenRate`, `setFullScreen`, ...) live with the shell. May include core/lang.
#pragma once

#include <string_view>

#include "core/runtime/commands.h"

namespace tsumugi {

// Writes the settings file at the settings path with TotalTime = the loaded value + the whole
// seconds since start-up and the "s_" variables. Nothing when no settings path is established.
// False after a report.
bool saveSettings();

// Reads the game's own settings file (the settings path; "s_" variables and protection flags
// included), or with `transferPath` another game's file (its configuration keys only). False
// when the file was damaged (reported; nothing changed) or a transferred file is missing.
bool loadSettings(std::string_view transferPath = {});

// The commands; its shutdown step writes the settings file when a settings path is established,
// its reset restores the defaults.
extern const EngineModule kSettingModule;

}  // namespace tsumugi
