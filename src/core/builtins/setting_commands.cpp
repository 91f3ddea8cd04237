/*
 * Connects the settings record to script commands and to the settings file. Most get/set pairs
 * read or write one field of settings() through small templates: one stores the argument as a 0/1
 * flag, one stores it as given, and PointWait keeps only its low byte. saveSettings gathers every
 * integer and string variable whose name starts with "s_", adds the play time, and hands both to
 * the file writer. loadSettings reads either the game's own file or a transferred one and declares
 * the returned story variables back into the tables. The module's shutdown step saves when a
 * settings path exists.
 */
#include "core/builtins/setting_commands.h"

#include "core/builtins/variable_commands.h"
#include "core/lang/interpreter.h"
#include "core/lang/variables.h"
#include "core/runtime/host_api.h"
#include "persist/archive_format.h"
#include "persist/settings.h"
#include "platform/clock.h"

namespace tsumugi {

namespace {

// Matches only names starting with "s_". The size check keeps the two index reads in range, so "s"
// alone is rejected.
bool isStoryVariable(const std::string& name) {
  return name.size() >= 2 && name[0] == 's' && name[1] == '_';
}

// Walks both variable tables and copies the name and current value of each story variable, in the
// order the tables are visited.
StoryVariables storyVariables() {
  StoryVariables variables;
  forEachIntVariable([&](const std::string& name, int32_t value) {
    if (isStoryVariable(name)) variables.integers.emplace_back(name, value);
  });
  forEachStringVariable([&](const std::string& name, const std::string& value) {
    if (isStoryVariable(name)) variables.strings.emplace_back(name, value);
  });
  return variables;
}

// [commands] ------------------------------------------------------------------------------------

void saveSettingCommand(HostApi&) {
  saveSettings();
}

void getGameNameCommand(HostApi& api) {
  // Always returns the fixed game title constant, whatever the settings hold.
  api.returnString(1, kGameTitle);
}

void setWallPaperCommand(HostApi& api) {
  // In full screen with a wallpaper mode the display mode renews its background from this.
  settings().WallPaper = api.argString(1);
}

void getWallPaperCommand(HostApi& api) {
  api.returnString(1, settings().WallPaper);
}

void setConfirmDialogCommand(HostApi& api) {
  // Argument 2 selects one of 16 confirmation slots, masked with & 15 so any value stays in range
  // (17 selects slot 1). Argument 1 is stored as true when it is non-zero.
  settings().confirm[api.argInt(2) & 15] = api.argInt(1) != 0;
}

void getConfirmDialogCommand(HostApi& api) {
  // Uses the same mask as the setter, so reading slot 17 gives what setting slot 1 stored.
  api.returnInt(2, settings().confirm[api.argInt(1) & 15]);
}

// The pairs that store a flag (value != 0), a value as given, or the low byte.
template <int32_t Settings::*Field>
void setFlag(HostApi& api) {
  // Stores 1 for any non-zero argument and 0 otherwise. The matching getter then reads back 0 or
  // 1, never the argument itself.
  settings().*Field = api.argInt(1) != 0;
}
template <int32_t Settings::*Field>
void setValue(HostApi& api) {
  settings().*Field = api.argInt(1);
}
template <int32_t Settings::*Field>
void getValue(HostApi& api) {
  api.returnInt(1, settings().*Field);
}
void setPointWaitCommand(HostApi& api) {
  // Keeps only the low byte: 300 is stored as 44, and -1 as 255.
  settings().PointWait = api.argInt(1) & 255;
}

void saveAtShutdown() {
  // Runs as the module's shutdown step. The result of saveSettings is not used here.
  if (!settingsPath().empty()) saveSettings();
}

constexpr CommandEntry kSettingCommands[] = {
    hostCommand("saveSetting", "", saveSettingCommand),
    hostCommand("getGameName", "$", getGameNameCommand),
    hostCommand("setWallPaper", "v", setWallPaperCommand),
    hostCommand("getWallPaper", "$", getWallPaperCommand),
    hostCommand("setConfirmDialog", "vv", setConfirmDialogCommand),
    hostCommand("getConfirmDialog", "v%", getConfirmDialogCommand),
    hostCommand("getFullScreen", "%", getValue<&Settings::FullScreen>),
    hostCommand("getScreenAspect", "%", getValue<&Settings::ScreenAspect>),
    hostCommand("setEffectSkip", "v", setValue<&Settings::EffectSkip>),
    hostCommand("getEffectSkip", "%", getValue<&Settings::EffectSkip>),
    hostCommand("setEffectCancel", "v", setFlag<&Settings::EffectCancel>),
    hostCommand("getEffectCancel", "%", getValue<&Settings::EffectCancel>),
    hostCommand("setPointWait", "v", setPointWaitCommand),
    hostCommand("getPointWait", "%", getValue<&Settings::PointWait>),
    hostCommand("setWindowAlpha", "v", setValue<&Settings::WindowAlpha>),
    hostCommand("getWindowAlpha", "%", getValue<&Settings::WindowAlpha>),
    hostCommand("setMessageClick", "v", setFlag<&Settings::MessageClick>),
    hostCommand("getMessageClick", "%", getValue<&Settings::MessageClick>),
    hostCommand("setMessageFade", "v", setFlag<&Settings::MessageFade>),
    hostCommand("getMessageFade", "%", getValue<&Settings::MessageFade>),
    hostCommand("setAlreadyReadSkip", "v", setFlag<&Settings::AlreadyReadSkip>),
    hostCommand("getAlreadyReadSkip", "%", getValue<&Settings::AlreadyReadSkip>),
    hostCommand("setAlreadyReadAutoSkip", "v", setFlag<&Settings::AlreadyReadAutoSkip>),
    hostCommand("getAlreadyReadAutoSkip", "%", getValue<&Settings::AlreadyReadAutoSkip>),
    hostCommand("setAlreadyReadMoment", "v", setFlag<&Settings::AlreadyReadMoment>),
    hostCommand("getAlreadyReadMoment", "%", getValue<&Settings::AlreadyReadMoment>),
    hostCommand("setSelectAutoMode", "v", setFlag<&Settings::SelectAutoMode>),
    hostCommand("getSelectAutoMode", "%", getValue<&Settings::SelectAutoMode>),
    hostCommand("setSelectSkipMode", "v", setFlag<&Settings::SelectSkipMode>),
    hostCommand("getSelectSkipMode", "%", getValue<&Settings::SelectSkipMode>),
};

}  // namespace

bool saveSettings() {
  const std::string& path = settingsPath();
  if (path.empty()) return true;
  // Adds the whole seconds elapsed since the interpreter's start time to the loaded TotalTime. For
  // example, a loaded 100 with 61500 ms elapsed writes 161.
  const uint32_t totalTime = settings().TotalTime + (timeGetTime() - interp().startTime) / 1000;
  return writeSettingsFile(path, settingsText(settings(), totalTime, storyVariables()));
}

bool loadSettings(std::string_view transferPath) {
  // An empty transferPath selects the game's own file. The own flag then also asks the reader for
  // the story variables.
  const bool own = transferPath.empty();
  StoryVariableItems items;
  switch (readSettingsFile(own ? std::string_view(settingsPath()) : transferPath, own, &items)) {
    case SettingsLoad::Failed:
      return false;
    case SettingsLoad::Missing:
      // A missing own file is not a failure, so the defaults stay. A missing transferred file
      // returns false.
      return own;
    case SettingsLoad::Loaded:
      break;
  }
  // Each item read from the file is declared back into the variable tables as declaration text.
  // This happens only after a successful load.
  for (const std::string& item : items.integers) declareIntegers(item);
  for (const std::string& item : items.strings) declareStrings(item);
  return true;
}

// Besides its commands, the module restores the defaults on reset and saves on shutdown.
const EngineModule kSettingModule{.name = "setting",
                                  .commands = kSettingCommands,
                                  .reset = resetSettings,
                                  .shutdown = saveAtShutdown};

}  // namespace tsumugi
