/*
 * Keeps the engine's settings in one global and converts them to and from the text of the settings
 * file. Tables of SettingKey pair each key name with member pointers. settingsText walks the
 * tables in file order to write "name = value" lines, and applySettings looks each name up in the
 * map that parseSettingsText builds, so only the write order follows the tables. readSettingsFile
 * and writeSettingsFile move that text through the compressed data-file container
 * (loadDataZlib/saveDataZlib).
 */
#include "persist/settings.h"

#include "core/convert/convert.h"
#include "core/runtime/data_folder.h"
#include "core/runtime/error.h"
#include "persist/archive.h"
#include "platform/fs.h"

namespace tsumugi {

namespace {

// How a key's value is written and read.
enum class KeyForm {
  Decimal,  // itos10 / stoi10
  Color,    // "0x" + itos16; read skipping the first two characters, whatever they are
  Text,     // copied
};

// One key of the file: its name, form and where its saved value and working copy live.
struct SettingKey {
  const char* name;
  KeyForm form;
  // Decimal and Color keys must set `number`, Text keys `text`; valueText and applyKey dereference
  // the pointer of the key's form without checking it.
  int32_t Settings::*number = nullptr;
  std::string Settings::*text = nullptr;
  // When set, applyKey also copies the loaded value into this member of Settings::current;
  // currentNumber must come with number and currentText with text, since the copy reads from them.
  int32_t Settings::Current::*currentNumber = nullptr;
  std::string Settings::Current::*currentText = nullptr;
};

using S = Settings;
using C = Settings::Current;

// The keys between TotalTime and CursorFile, in file order. The Confirm keys are slots of the
// confirmation table and have a table of their own below.
constexpr SettingKey kKeysBeforeConfirm[] = {
    {"StartingSetUp", KeyForm::Decimal, &S::StartingSetUp},
    {"ResolutionWindow", KeyForm::Decimal, &S::ResolutionWindow},
    {"Resolution", KeyForm::Decimal, &S::Resolution},
    {"FullScreen", KeyForm::Decimal, &S::FullScreen},
    {"ScreenAspect", KeyForm::Decimal, &S::ScreenAspect},
    {"FullMode", KeyForm::Decimal, &S::FullMode},
    {"WindowWidth", KeyForm::Decimal, &S::WindowWidth},
    {"WindowHeight", KeyForm::Decimal, &S::WindowHeight},
    {"WindowChange", KeyForm::Decimal, &S::WindowChange},
    {"WindowMenu", KeyForm::Decimal, &S::WindowMenu},
    {"MenuLock1", KeyForm::Decimal, &S::MenuLock1},
    {"WindowPos", KeyForm::Decimal, &S::WindowPos},
    {"WindowMost", KeyForm::Decimal, &S::WindowMost},
    {"ClientLeft", KeyForm::Decimal, &S::ClientLeft},
    {"ClientTop", KeyForm::Decimal, &S::ClientTop},
    {"CacheAutoSize", KeyForm::Decimal, &S::CacheAutoSize},
    {"CacheMaxSize", KeyForm::Decimal, &S::CacheMaxSize},
    {"LookaHead", KeyForm::Decimal, &S::LookaHead},
    {"HardwareVertex", KeyForm::Decimal, &S::HardwareVertex},
    {"VertexShader", KeyForm::Decimal, &S::VertexShader},
    {"PixelShader", KeyForm::Decimal, &S::PixelShader},
    {"Interpolation", KeyForm::Decimal, &S::Interpolation},
    {"TextureMax", KeyForm::Decimal, &S::TextureMax},
    {"TexturePow2", KeyForm::Decimal, &S::TexturePow2},
    {"TextureSquare", KeyForm::Decimal, &S::TextureSquare},
    {"MipMap", KeyForm::Decimal, &S::MipMap},
    {"ColorMode", KeyForm::Decimal, &S::ColorMode},
    {"ColorBlend", KeyForm::Decimal, &S::ColorBlend},
    {"VSyncWait", KeyForm::Decimal, &S::VSyncWait},
    {"LimitFPS", KeyForm::Decimal, &S::LimitFPS},
    {"MMX", KeyForm::Decimal, &S::MMX},
    {"SSE", KeyForm::Decimal, &S::SSE},
    {"SSE2", KeyForm::Decimal, &S::SSE2},
    {"Thread", KeyForm::Decimal, &S::Thread},
    {"PowerSaver", KeyForm::Decimal, &S::PowerSaver},
    {"TaskTray", KeyForm::Decimal, &S::TaskTray},
    {"SystemActive", KeyForm::Decimal, &S::SystemActive},
    {"CursorClear", KeyForm::Decimal, &S::CursorClear},
    {"CursorMove", KeyForm::Decimal, &S::CursorMove},
    {"EffectSkip", KeyForm::Decimal, &S::EffectSkip},
    {"EffectCancel", KeyForm::Decimal, &S::EffectCancel},
};

// Slots 0 to 11 of the confirmation table.
constexpr const char* kConfirmKeys[] = {
    "ConfirmSave", "ConfirmLoad", "ConfirmQSave",  "ConfirmQLoad",  "ConfirmMove",  "ConfirmDelete",
    "ConfirmBack", "ConfirmNext", "ConfirmFormat", "ConfirmReplay", "ConfirmTitle", "ConfirmExit",
};

// Keys with a fifth or sixth entry also refresh the working copy in Settings::current when read;
// the rest change only the saved value.
constexpr SettingKey kKeysAfterConfirm[] = {
    {"TextSpeed", KeyForm::Decimal, &S::TextSpeed, nullptr, &C::TextSpeed},
    {"MessageClick", KeyForm::Decimal, &S::MessageClick},
    {"AutoWait", KeyForm::Decimal, &S::AutoWait, nullptr, &C::AutoWait},
    {"AutoChar", KeyForm::Decimal, &S::AutoChar},
    {"PointWait", KeyForm::Decimal, &S::PointWait},
    {"MessageFade", KeyForm::Decimal, &S::MessageFade},
    {"AlreadyReadSkip", KeyForm::Decimal, &S::AlreadyReadSkip},
    {"AlreadyReadAutoSkip", KeyForm::Decimal, &S::AlreadyReadAutoSkip},
    {"AlreadyReadMoment", KeyForm::Decimal, &S::AlreadyReadMoment},
    {"SelectSkipMode", KeyForm::Decimal, &S::SelectSkipMode},
    {"SelectAutoMode", KeyForm::Decimal, &S::SelectAutoMode},
    {"FontFile", KeyForm::Text, nullptr, &S::FontFile, nullptr, &C::FontFile},
    {"FontStyle", KeyForm::Decimal, &S::FontStyle, nullptr, &C::FontStyle},
    {"FontColor1", KeyForm::Color, &S::FontColor1, nullptr, &C::FontColor1},
    {"FontColor2", KeyForm::Color, &S::FontColor2, nullptr, &C::FontColor2},
    {"FontColor3", KeyForm::Color, &S::FontColor3, nullptr, &C::FontColor3},
    {"WindowAlpha", KeyForm::Decimal, &S::WindowAlpha},
    {"HardwareSound", KeyForm::Decimal, &S::HardwareSound},
    {"StreamBufferSize", KeyForm::Decimal, &S::StreamBufferSize},
    {"GlobalFocus", KeyForm::Decimal, &S::GlobalFocus},
    {"MasterVolume", KeyForm::Decimal, &S::MasterVolume},
    {"MasterMute", KeyForm::Decimal, &S::MasterMute},
    {"MovieVolume", KeyForm::Decimal, &S::MovieVolume},
    {"MovieMute", KeyForm::Decimal, &S::MovieMute},
    {"BgmVolume", KeyForm::Decimal, &S::BgmVolume},
    {"BgmMute", KeyForm::Decimal, &S::BgmMute},
    {"SeVolume", KeyForm::Decimal, &S::SeVolume},
    {"SeMute", KeyForm::Decimal, &S::SeMute},
    {"SysSeVolume", KeyForm::Decimal, &S::SysSeVolume},
    {"SysSeMute", KeyForm::Decimal, &S::SysSeMute},
    {"VoVolume", KeyForm::Decimal, &S::VoVolume},
    {"VoMute", KeyForm::Decimal, &S::VoMute},
    {"SysVoVolume", KeyForm::Decimal, &S::SysVoVolume},
    {"SysVoMute", KeyForm::Decimal, &S::SysVoMute},
    {"VoiceCancel", KeyForm::Decimal, &S::VoiceCancel},
    {"VoiceWait", KeyForm::Decimal, &S::VoiceWait},
    {"BgmVolDown", KeyForm::Decimal, &S::BgmVolDown},
    {"BgmMax", KeyForm::Decimal, &S::BgmMax},
    {"BgmMin", KeyForm::Decimal, &S::BgmMin},
    {"SeVolDown", KeyForm::Decimal, &S::SeVolDown},
    {"SeMax", KeyForm::Decimal, &S::SeMax},
    {"SeMin", KeyForm::Decimal, &S::SeMin},
    {"FadeVolDown", KeyForm::Decimal, &S::FadeVolDown},
};

// CursorFile and WallPaper stay outside the tables because settingsText writes them by hand after
// rewriting their backslashes; applySettings reads them last through these entries.
constexpr SettingKey kCursorFile{"CursorFile", KeyForm::Text, nullptr, &S::CursorFile};
constexpr SettingKey kWallPaper{"WallPaper", KeyForm::Text, nullptr, &S::WallPaper};

std::string valueText(const Settings& values, const SettingKey& key) {
  switch (key.form) {
    case KeyForm::Decimal:
      return itos10(values.*key.number);
    case KeyForm::Color:
      return "0x" + itos16(static_cast<uint32_t>(values.*key.number));
    case KeyForm::Text:
      return values.*key.text;
  }
  return {};
}

// Sets a key (and its working copy) from the first item of its value.
void applyKey(Settings& values, const SettingKey& key, const std::string& item) {
  switch (key.form) {
    case KeyForm::Decimal:
      values.*key.number = stoi10(item);
      break;
    case KeyForm::Color:
      // The first two characters are dropped whatever they are, so "0x00FF00" reads as "00FF00"; a
      // value of two characters or fewer passes an empty string to stoi16.
      values.*key.number = static_cast<int32_t>(stoi16(item.size() > 2 ? item.substr(2) : ""));
      break;
    case KeyForm::Text:
      values.*key.text = item;
      break;
  }
  // Runs after the switch so the working copy receives the value just parsed, not the previous
  // one.
  if (key.currentNumber) values.current.*key.currentNumber = values.*key.number;
  if (key.currentText) values.current.*key.currentText = values.*key.text;
}

void slashesInPlace(std::string& path) {
  // Stepping by whole Shift-JIS characters keeps a second byte equal to the backslash code inside
  // a double-byte character from being turned into '/'.
  for (size_t i = 0; i < path.size(); i += sjis::charLength(path, i)) {
    if (path[i] == '\\') path[i] = '/';
  }
}

bool isTrimmed(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only ASCII blanks and line ends are stripped; this removes the '\r' of CRLF lines and the spaces
// around " = ".
std::string_view trim(std::string_view text) {
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// The process-wide settings and the path they are saved under; settings() and settingsPath() hand
// out these objects, and resetSettings restores both.
Settings g_settings;
std::string g_settingsPath;

}  // namespace

std::string Settings::defaultFontFile() {
  return TSU_SJIS("ＭＳ ゴシック");
}

Settings& settings() {
  return g_settings;
}

void resetSettings() {
  // Assigning a default-constructed Settings restores every field, confirm slots and saveProtect
  // included, to its initial value.
  g_settings = Settings{};
  g_settingsPath.clear();
}

const std::string& settingsPath() {
  return g_settingsPath;
}
void setSettingsPath(std::string sjisPath) {
  g_settingsPath = std::move(sjisPath);
}

// `values` is not const because CursorFile and WallPaper are rewritten in place with forward
// slashes, so the caller's settings keep that change after the text is built.
std::string settingsText(Settings& values, uint32_t totalTime, const StoryVariables& variables) {
  // TotalTime alone is written in hexadecimal, and applySettings reads it back with stoi16.
  std::string text = "TotalTime = " + itos16(totalTime);
  auto keyLine = [&](const SettingKey& key) {
    text += "\r\n";
    text += key.name;
    text += " = ";
    text += valueText(values, key);
  };
  for (const SettingKey& key : kKeysBeforeConfirm) keyLine(key);
  for (size_t slot = 0; slot < std::size(kConfirmKeys); ++slot) {
    text += "\r\n";
    text += kConfirmKeys[slot];
    text += " = " + itos10(values.confirm[slot]);
  }
  for (const SettingKey& key : kKeysAfterConfirm) keyLine(key);
  slashesInPlace(values.CursorFile);
  slashesInPlace(values.WallPaper);
  text += "\r\nCursorFile = " + values.CursorFile + "\r\n";
  text += "WallPaper = " + values.WallPaper + "\r\n";
  // The last three lines use "=" without spaces and end every item with ",". For example,
  // saveProtect {1, 0} becomes "saveProtect=1,0,", which parses with a trailing empty item.
  text += "saveProtect=";
  for (uint8_t flag : values.saveProtect) text += flag ? "1," : "0,";
  text += "\r\nInteger=";
  // Each variable becomes one item, "name=value" or "name='value'" for strings; collect in
  // applySettings hands these items back unsplit.
  for (const auto& [name, value] : variables.integers) text += name + "=" + itos10(value) + ",";
  text += "\r\nString=";
  for (const auto& [name, value] : variables.strings) text += name + "='" + value + "',";
  // The final line break matters: parseSettingsText takes a line only when it reaches its '\n'.
  text += "\r\n";
  return text;
}

SettingsMap parseSettingsText(std::string_view text) {
  SettingsMap map;
  size_t lineStart = 0;
  size_t equals = std::string_view::npos;  // the first "=" of the current line
  // Only the first '=' splits a line, so "Integer=a=1,b=2," has key "Integer" and value
  // "a=1,b=2,", which splits into items "a=1", "b=2" and "". Text after the last '\n' and lines
  // without '=' are dropped.
  for (size_t i = 0; i < text.size(); i += sjis::charLength(text, i)) {
    if (text[i] == '=' && equals == std::string_view::npos) {
      equals = i;
    } else if (text[i] == '\n') {
      if (equals != std::string_view::npos) {
        std::string_view key = trim(text.substr(lineStart, equals - lineStart));
        std::string_view value = trim(text.substr(equals + 1, i - equals - 1));
        std::vector<std::string> items;
        size_t itemStart = 0;
        for (size_t j = 0; j < value.size(); j += sjis::charLength(value, j)) {
          if (value[j] == ',') {
            items.emplace_back(value.substr(itemStart, j - itemStart));
            itemStart = j + 1;
          }
        }
        // The remainder is always added, so every value has at least one item (an empty value
        // gives one empty string); applySettings relies on this when it takes front().
        items.emplace_back(value.substr(itemStart));
        // A repeated key keeps the items of its last line.
        map.insert_or_assign(std::string(key), std::move(items));
      }
      lineStart = i + 1;
      equals = std::string_view::npos;
    }
  }
  return map;
}

void applySettings(Settings& values, const SettingsMap& map, bool own, StoryVariableItems* items) {
  // Returns the first item of a key, or null when absent; an absent key leaves its value
  // untouched.
  auto item = [&](const char* key) -> const std::string* {
    auto it = map.find(std::string_view(key));
    return it == map.end() ? nullptr : &it->second.front();
  };
  if (const std::string* v = item("TotalTime")) values.TotalTime = stoi16(*v);
  auto applyAll = [&](const auto& keys) {
    for (const SettingKey& key : keys) {
      if (const std::string* v = item(key.name)) applyKey(values, key, *v);
    }
  };
  applyAll(kKeysBeforeConfirm);
  for (size_t slot = 0; slot < std::size(kConfirmKeys); ++slot) {
    if (const std::string* v = item(kConfirmKeys[slot])) values.confirm[slot] = stoi10(*v);
  }
  applyAll(kKeysAfterConfirm);
  for (const SettingKey& key : {kCursorFile, kWallPaper}) {
    if (const std::string* v = item(key.name)) applyKey(values, key, *v);
  }
  // With `own` false only the keyed values are applied, and saveProtect and the variable lists are
  // left as they were.
  if (!own) return;
  if (auto it = map.find(std::string_view("saveProtect")); it != map.end()) {
    const auto& flags = it->second;
    // Only the first min(slots, items) slots change; with "1,0," and more than two slots, the
    // trailing empty item is also passed to stoi10 for slot 2.
    for (size_t i = 0; i < values.saveProtect.size() && i < flags.size(); ++i) {
      values.saveProtect[i] = stoi10(flags[i]) != 0;
    }
  }
  if (items == nullptr) return;
  // The lines end in "," so their last item is empty; empty items name no variable.
  auto collect = [&](const char* key, std::vector<std::string>& out) {
    auto it = map.find(std::string_view(key));
    if (it == map.end()) return;
    for (const std::string& entry : it->second) {
      if (!entry.empty()) out.push_back(entry);
    }
  };
  collect("Integer", items->integers);
  collect("String", items->strings);
}

// Works on the global settings, not a passed object. On Missing only Interpolation changes. On
// Failed, loadDataZlib has already reported and nothing changes. Loaded applies every key found.
SettingsLoad readSettingsFile(std::string_view path, bool own, StoryVariableItems* items) {
  if (!fs::isFile(path)) {
    // Every current system is the kind for which the file's reader chose linear filtering.
    g_settings.Interpolation = 2;
    return SettingsLoad::Missing;
  }
  std::string text;
  if (loadDataZlib(path, true, text) != 0) return SettingsLoad::Failed;
  applySettings(g_settings, parseSettingsText(text), own, items);
  return SettingsLoad::Loaded;
}

bool writeSettingsFile(std::string_view path, std::string_view text) {
  // The save folder is created only when a data folder is set; if creating it fails, false is
  // returned before anything is written.
  if (!dataFolder().empty() && !fs::createDirectories(saveFolder())) return false;
  return saveDataZlib(path, true, text) == 0;
}

}  // namespace tsumugi
