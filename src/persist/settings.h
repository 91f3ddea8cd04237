// The settings file: the player's configuration, the played time, the save-protection flags and
// the story's persistent ("s_") variables, kept in "save/setting.dat" in the data folder.
// Owns: the one process-wide record of setting values (`settings()`) that every subsystem reads
// directly, its defaults, the file's text (keys in a fixed order, so a file is reproducible byte
// for byte), its tolerant reader, and the settings path. The story variables cross this layer as
// plain lists (core/builtins/setting_commands hands them to and from the variable tables).
// May include core/convert, core/runtime, persist and the platform layers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsumugi {

// Every setting, named by its key. Integers are 32-bit as stored; the defaults are the values the
// engine starts from when a key is missing.
struct Settings {
  uint32_t TotalTime = 0;  // played seconds before this run (the file's value)
  int32_t StartingSetUp = 1;
  int32_t ResolutionWindow = 1;
  int32_t Resolution = 0;
  int32_t FullScreen = 0;
  int32_t ScreenAspect = 0;
  int32_t FullMode = 3;
  int32_t WindowWidth = 0;
  int32_t WindowHeight = 0;
  int32_t WindowChange = 0;
  int32_t WindowMenu = 1;
  int32_t MenuLock1 = 1;
  int32_t WindowPos = 0;
  int32_t WindowMost = 0;
  int32_t ClientLeft = 0;
  int32_t ClientTop = 0;
  int32_t CacheAutoSize = 1;
  int32_t CacheMaxSize = 0;  // MiB as written; cacheMaxBytes() gives the byte limit
  int32_t LookaHead = 1;
  int32_t HardwareVertex = 1;
  int32_t VertexShader = 1;
  int32_t PixelShader = 1;
  int32_t Interpolation = 0;
  int32_t TextureMax = -1;
  int32_t TexturePow2 = 0;
  int32_t TextureSquare = 0;
  int32_t MipMap = 1;
  int32_t ColorMode = 0;
  int32_t ColorBlend = 1;
  int32_t VSyncWait = 2;
  int32_t LimitFPS = 0;
  int32_t MMX = 1;
  int32_t SSE = 1;
  int32_t SSE2 = 1;
  int32_t Thread = 1;
  int32_t PowerSaver = 1;
  int32_t TaskTray = 0;
  int32_t SystemActive = 0;
  int32_t CursorClear = 5000;
  int32_t CursorMove = 1;
  int32_t EffectSkip = 0;
  int32_t EffectCancel = 1;
  // The confirmation table: slots 0 to 11 are the Confirm keys in file order; 12 to 15 are
  // reachable by setConfirmDialog but never written.
  std::array<int32_t, 16> confirm{1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
  int32_t TextSpeed = 20;
  int32_t MessageClick = 1;
  int32_t AutoWait = 500;
  int32_t AutoChar = 50;
  int32_t PointWait = 4;
  int32_t MessageFade = 1;
  int32_t AlreadyReadSkip = 0;
  int32_t AlreadyReadAutoSkip = 0;
  int32_t AlreadyReadMoment = 0;
  int32_t SelectSkipMode = 0;
  int32_t SelectAutoMode = 0;
  std::string FontFile = defaultFontFile();  // Shift-JIS
  int32_t FontStyle = 30;
  int32_t FontColor1 = 0xFFFFFF;
  int32_t FontColor2 = 0xFFFFFF;
  int32_t FontColor3 = 0;
  int32_t WindowAlpha = 80;
  int32_t HardwareSound = 0;
  int32_t StreamBufferSize = 64;
  int32_t GlobalFocus = 1;
  int32_t MasterVolume = 80;
  int32_t MasterMute = 1;
  int32_t MovieVolume = 80;
  int32_t MovieMute = 1;
  int32_t BgmVolume = 80;
  int32_t BgmMute = 1;
  int32_t SeVolume = 80;
  int32_t SeMute = 1;
  int32_t SysSeVolume = 80;
  int32_t SysSeMute = 1;
  int32_t VoVolume = 80;
  int32_t VoMute = 1;
  int32_t SysVoVolume = 80;
  int32_t SysVoMute = 1;
  int32_t VoiceCancel = 0;
  int32_t VoiceWait = 1;
  int32_t BgmVolDown = 1;
  int32_t BgmMax = 30;
  int32_t BgmMin = 15;
  int32_t SeVolDown = 1;
  int32_t SeMax = 100;
  int32_t SeMin = 50;
  int32_t FadeVolDown = 250;
  std::string CursorFile;  // Shift-JIS; "\" become "/" when the file is written
  std::string WallPaper;

  // The protection flags of the 100 save slots.
  std::array<uint8_t, 100> saveProtect{};

  // The working copies the story changes without touching the saved values above; loading a
  // settings file sets both, saving writes the saved ones.
  struct Current {
    std::string FontFile = defaultFontFile();
    int32_t FontStyle = 30;
    int32_t FontColor1 = 0xFFFFFF;
    int32_t FontColor2 = 0xFFFFFF;
    int32_t FontColor3 = 0;
    int32_t TextSpeed = 20;
    int32_t AutoWait = 500;
  } current;

  // The image cache's limit in bytes (CacheMaxSize is in MiB; 64-bit so large values hold).
  int64_t cacheMaxBytes() const { return int64_t{CacheMaxSize} << 20; }

  static std::string defaultFontFile();
};

// The process-wide settings. Main thread only.
Settings& settings();
// Back to the defaults, the settings path forgotten (engine reset, tests).
void resetSettings();

// The settings path: data folder + "save/setting.dat" once loadSetting has settled the data
// folder; empty before, and then nothing writes the file at the end of the run.
const std::string& settingsPath();
void setSettingsPath(std::string sjisPath);

// The story's persistent variables as the file carries them, in the order they are written.
struct StoryVariables {
  std::vector<std::pair<std::string, int32_t>> integers;     // name, value
  std::vector<std::pair<std::string, std::string>> strings;  // name, value
};

// The file's text: the keys in their fixed order with `totalTime` as TotalTime, then CursorFile,
// WallPaper, the protection flags and the variables. Turns "\" into "/" in CursorFile and
// WallPaper of `values` itself, as the file's writer always has.
std::string settingsText(Settings& values, uint32_t totalTime, const StoryVariables& variables);

// The reader's view of a text: key -> the value split at every ",". A key line is the text before
// the first "=" of a line, trimmed of blanks, CR and LF; its value runs to the line feed (a last
// line without one is ignored) and is trimmed the same way. Later lines replace earlier ones.
using SettingsMap = std::map<std::string, std::vector<std::string>, std::less<>>;
SettingsMap parseSettingsText(std::string_view text);

// What a read hands on beyond the keys: the "name=value" items of the Integer and String lines.
struct StoryVariableItems {
  std::vector<std::string> integers;
  std::vector<std::string> strings;
};

// Applies a parsed text: every key present sets its value (and its working copy); absent keys
// keep theirs. With `own` (the game's own file) the protection flags are set and the variable
// items returned in `items`; a transferred file carries neither.
void applySettings(Settings& values, const SettingsMap& map, bool own, StoryVariableItems* items);

enum class SettingsLoad { Loaded, Missing, Failed };
// Reads a settings file through the data-file container (1 byte to 1 MiB, reported when not) and
// applies it. A missing file (or a folder) sets Interpolation to 2 and gives Missing; a damaged
// one is reported and gives Failed with every value left as it was.
SettingsLoad readSettingsFile(std::string_view path, bool own, StoryVariableItems* items);

// Writes the text through the data-file container (temporary file, then rename). Unless the data
// folder is the game folder, the save folder is created first; when that fails nothing is
// written. False after a report.
bool writeSettingsFile(std::string_view path, std::string_view text);

}  // namespace tsumugi
