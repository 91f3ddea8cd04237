/*
 * Script commands for fonts: the default font name and style, the current and stored font file,
 * style and three colours, and a list of installed Japanese fonts. Each setter writes into
 * `settings()` (its `current` copy and its stored copy) and then reapplies the message window's
 * font or colours. `g_defaults` and `g_fontList` are shared file state that `resetFonts` clears.
 * `getFontListNum` fills the list that `getFontListStr` reads by index, so it must run first.
 */
#include "text/font_commands.h"

#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "core/lang/script.h"
#include "core/runtime/error.h"
#include "core/runtime/host_api.h"
#include "persist/settings.h"
#include "platform/font.h"
#include "render/renderer.h"
#include "text/fonts.h"
#include "text/glyph_layer.h"
#include "text/message_window.h"

namespace tsumugi {

namespace {

// Names are cut to fit a buffer of this size, at a character boundary.
constexpr size_t kFontNameSize = 256;

// `resetFonts` assigns a fresh instance, so the name is read again from
// `Settings::defaultFontFile()` at each reset.
struct FontDefaults {
  std::string name = Settings::defaultFontFile();
  int32_t style = 30;
};
FontDefaults g_defaults;
// Filled only by `getFontListNum`; `getFontListStr` indexes into it.
std::vector<std::string> g_fontList;  // Shift-JIS names

std::string fontName(std::string_view name) {
  return std::string(sjis::cutToBufferSize(name, kFontNameSize));
}

void addFontFileCommand(HostApi& api) {
  registerFontFile(api.argStringLen(1));
}

// One cut name goes to three places: the current settings, the stored setting and the default kept
// here.
void setFontFileDefaultCommand(HostApi& api) {
  const std::string name = fontName(api.argStringLen(1));
  settings().current.FontFile = settings().FontFile = g_defaults.name = name;
}

void getFontFileDefaultCommand(HostApi& api) {
  api.returnString(1, g_defaults.name);
}

void setFontStyleDefaultCommand(HostApi& api) {
  settings().current.FontStyle = settings().FontStyle = g_defaults.style = api.argInt(1);
}

void getFontStyleDefaultCommand(HostApi& api) {
  api.returnInt(1, g_defaults.style);
}

// The current font is set before the stored setting changes. So `setFontFile "" "B"` with setting
// "A" gives current "A", then setting "B". An empty second name leaves the setting unchanged.
void setFontFileCommand(HostApi& api) {
  const std::string current = fontName(api.argStringLen(1));
  const std::string setting = fontName(api.argStringLen(2));
  settings().current.FontFile = current.empty() ? settings().FontFile : current;
  if (!setting.empty()) settings().FontFile = setting;
  applyMessageFont(false);
}

void getFontFileCommand(HostApi& api) {
  api.returnString(1, settings().FontFile);
}

void setFontStyleCommand(HostApi& api) {
  const int32_t current = api.argInt(1), setting = api.argInt(2);
  applyCurrentAndSetting(current, setting, settings().current.FontStyle, settings().FontStyle);
  applyMessageFont(true);
}

void getFontStyleCommand(HostApi& api) {
  api.returnInt(1, settings().FontStyle);
}

// The current / setting rule for one of the three colours, then the colours applied.
void setColour(HostApi& api, int32_t& current, int32_t& setting) {
  const int32_t c = api.argInt(1), s = api.argInt(2);
  applyCurrentAndSetting(c, s, current, setting);
  applyMessageColours();
}

void setFontColorCommand(HostApi& api) {
  setColour(api, settings().current.FontColor1, settings().FontColor1);
}
void setFontColor2Command(HostApi& api) {
  setColour(api, settings().current.FontColor2, settings().FontColor2);
}
void setFontColor3Command(HostApi& api) {
  setColour(api, settings().current.FontColor3, settings().FontColor3);
}

// Whether a listed name starts as a kept name must: a double-byte character or an ASCII letter.
bool listable(std::string_view sjisName) {
  if (sjisName.empty()) return false;
  const auto first = static_cast<uint8_t>(sjisName.front());
  return (isSjisLead(first) && sjisName.size() >= 2) || isLetter(first);
}

void getFontListNumCommand(HostApi& api) {
  // Bit 1 (value 2) keeps only fixed-pitch faces. Each candidate face is opened from its file, and
  // one that fails to open is dropped.
  const int32_t flags = api.argInt(1);
  // The list is rebuilt on every call, so indexes from an earlier call may point elsewhere.
  g_fontList.clear();
  for (const font::ListedFont& f : font::listJapaneseFonts()) {
    const std::string name = fontName(utf8ToSjis(f.name));
    if (!listable(name)) continue;
    if (flags & 2) {
      font::OpenResult result = font::OpenResult::Failed;
      const auto face = font::Face::openFile(f.file, f.index, &result);
      if (!face || !face->fixedPitch()) continue;
    }
    g_fontList.push_back(name);
  }
  // The count goes to the second argument, the list size after filtering.
  api.returnInt(2, static_cast<int32_t>(g_fontList.size()));
}

void getFontListStrCommand(HostApi& api) {
  const int32_t index = api.argInt(1);
  // Negative indexes and indexes at or past the end are rejected before the unsigned index is
  // used.
  if (index < 0 || static_cast<size_t>(index) >= g_fontList.size()) {
    errorc(TSU_SJIS("リストの範囲を超えています"));
    return;
  }
  api.returnString(2, g_fontList[static_cast<size_t>(index)]);
}

constexpr CommandEntry kFontCommands[] = {
    hostCommand("addFontFile", "s", addFontFileCommand),
    hostCommand("setFontFileDefault", "s", setFontFileDefaultCommand),
    hostCommand("getFontFileDefault", "$", getFontFileDefaultCommand),
    hostCommand("setFontStyleDefault", "v", setFontStyleDefaultCommand),
    hostCommand("getFontStyleDefault", "%", getFontStyleDefaultCommand),
    hostCommand("setFontFile", "ss", setFontFileCommand),
    hostCommand("getFontFile", "$", getFontFileCommand),
    hostCommand("setFontStyle", "vv", setFontStyleCommand),
    hostCommand("getFontStyle", "%", getFontStyleCommand),
    hostCommand("setFontColor", "vv", setFontColorCommand),
    hostCommand("setFontColor2", "vv", setFontColor2Command),
    hostCommand("setFontColor3", "vv", setFontColor3Command),
    hostCommand("getFontListNum", "v%", getFontListNumCommand),
    hostCommand("getFontListStr", "v$", getFontListStrCommand),
};

void installFonts() {
  installGlyphLayers(true);
  // On release, the glyph textures of all four text layers are dropped, skipping any layer that
  // does not exist.
  installHook(sceneHooks().releaseGlyphCaches, [] {
    for (int i = 0; i < 4; ++i) {
      if (GlyphLayer* layer = glyphLayer(static_cast<TextLayerId>(i))) layer->releaseTextures();
    }
  });
}

// The list and the defaults are cleared here, so after a reset `getFontListNum` must run again
// before `getFontListStr`.
void resetFonts() {
  installGlyphLayers(false);
  releaseFontRegistrations();
  g_defaults = FontDefaults{};
  g_fontList.clear();
}

}  // namespace

const EngineModule kFontModule{
    .name = "fonts", .commands = kFontCommands, .reset = resetFonts, .install = installFonts};

}  // namespace tsumugi
