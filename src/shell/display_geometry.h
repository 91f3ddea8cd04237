// The display geometry: the story's game size turned into everything the window and the renderer
// need.
// Owns: the game size, render size and scale factors, the ten window-size presets, the monitor
// and frame sizes, the picture rectangles of the five full-screen modes, the sizing rules while
// the player drags the frame, the 16:9 / 4:3 switch, the mapping between window and game
// coordinates, and the start-up step of `screen`. May include everything below the shell and the
// shell's main window.
//
// Ratios are compared by cross-multiplying in 64 bits, never by dividing (1920 / 1280 and
// 1080 / 720 are both 1 in integers, and a 4:3 game on a 16:9 monitor must still fit), and sizes
// of zero are refused before anything divides by them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/runtime/commands.h"
#include "platform/window.h"

namespace tsumugi {

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Size&) const = default;
};

// The reduced ratio of the game size, which picks the presets.
enum class GameRatio : uint8_t { Wide16x9, Standard4x3, Tall9x16, Tall3x4, Other };

struct SizePreset {
  Size size;
  std::string label;  // "%4dx%4d", and "(等倍)" when the width is `Resolution` (Shift-JIS)
};

// The full-screen modes by `FullMode`.
inline constexpr int32_t kFull1 = 0;
inline constexpr int32_t kFull2 = 1;
inline constexpr int32_t kOriginal = 2;
inline constexpr int32_t kNormal = 3;
inline constexpr int32_t kZoom = 4;

struct DisplayGeometry {
  Size game;
  int32_t hiresWidth = 0;
  double scale = 1.0;        // S: Resolution / game width
  double hiresScale = 1.0;   // S2: Resolution / high-resolution width
  double hiresFactor = 1.0;  // K: high-resolution width / game width
  Size render;
  bool aspectChoice = true;
  GameRatio ratio = GameRatio::Other;
  WindowRect monitor;
  int32_t refreshRate = 0;
  int32_t borderWidth = 0;   // the vertical border
  int32_t borderHeight = 0;  // the horizontal border
  int32_t frameWidth = 0;
  int32_t captionHeight = 0;
  int32_t frameHeight = 0;
  int32_t menuHeight = 0;
  Size maxClient;
  std::array<Size, 2> full1Size{{{1280, 720}, {800, 600}}};
  Size normalSize;
  Size zoomSize;
  std::array<WindowRect, 5> sourceRect{};
  std::array<WindowRect, 5> destRect{};
  WindowPoint zoomOverflow;
  std::array<SizePreset, 10> presets{};
  int32_t aspectChangeCount = 0;
  bool screenSet = false;  // `screen` has fixed the sizes
};

DisplayGeometry& geometry();

// The start-up step of `screen` (game width, height, high-resolution width, flags); false when the
// run is to end. A width or height below 1 is refused with a report.
bool screenStartup(int32_t width, int32_t height, int32_t hiresWidth, int32_t flags);

// The presets and the ratio of a game size (and `ScreenAspect` 1 for ratios other than 16:9 and
// 9:16 when `choice`).
void buildSizePresets(int32_t width, int32_t height, bool choice);
void setGameSize(int32_t width, int32_t height, bool choice);
// The frame sizes from the window system and the menu state.
void computeFrameSizes();
void computeGeometry();
// A nonzero width or height becomes the client size (`WindowWidth`, `WindowHeight`).
void setClientSize(int32_t width, int32_t height);
void setScreenAspect(bool fourByThree);

// The sizing rules. `sizingRule`: the player drags edge `edge` to the outer rectangle `rect`;
// returns the rectangle the window takes (and sets the client size and position).
// `positionChanging`: the system proposes an outer rectangle (a maximised window's); returns the
// client size kept and places the window's position (`ClientLeft`, `ClientTop`).
WindowRect sizingRule(int32_t edge, WindowRect rect);
Size positionChanging(WindowRect proposed, bool maximised);

// Window client coordinates <-> game coordinates (getCursorPos, getDisplayPos).
WindowPoint clientToGame(WindowPoint client);
WindowPoint gameToClient(WindowPoint game);

// Whether the window is in full screen (`FullScreen`), and the outer size of the window mode.
bool fullScreen();
Size outerSize();

void resetDisplayGeometry();

// getScreenRate, getScreenWidth, getScreenHeight, setScreenAspect, getScreenAspect2, screen.
extern const EngineModule kDisplayModule;

}  // namespace tsumugi
