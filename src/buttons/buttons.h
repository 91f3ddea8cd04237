// The buttons and the event waits: the button table, its index and the hover state, the hit
// test, keyboard navigation between buttons, the tooltip request, and the one poll of
// `eventWait`, `eventWaitPT`, `eventWaitDD` and `eventWaitPD` over the window layer's messages.
// Owns: `ButtonRecord` (255 of them), the index (sprite -> buttons, plain rectangles under -1),
// the hover state (hovered, pressed, wheel sum), the poll's own counters, and `ButtonLinks`, what
// the poll asks of the window shell above it.
// May include core/convert, platform, core/runtime, persist, core/lang, core/builtins, image,
// render, sprite, text and buttons.
//
// Decided here (where input could break the table or the hit test):
// - Button numbers outside 0 to 254 (`setBtnNow` also takes -1) are reported with
//   "ボタン番号が不正です" and never used as indexes; sprite numbers are checked as the sprite
//   commands check them.
// - Tooltip texts longer than 255 bytes are cut at a character boundary.
// - The alpha test reads the kept pixels only inside the picture: outside it, or with no kept
//   pixels at all, nothing is hit (a rectangle from an earlier, larger picture, a high-resolution
//   picture read at twice the coordinates, a first image still pending).
// - A group owner without an image adds nothing to a member's rectangle.
// - The pause while the window is inactive ends when the exit flag is set or a close is requested
//   (then reported as 261), so it never spins forever.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/runtime/commands.h"
#include "platform/window.h"

namespace tsumugi {

inline constexpr int32_t kButtonCount = 255;

// Keys a button handles itself instead of navigation (`keys`).
inline constexpr int32_t kButtonKeyUp = 1, kButtonKeyDown = 2, kButtonKeyLeft = 4,
                         kButtonKeyRight = 8;

// Targets and codes the event waits report.
inline constexpr int32_t kEventNothing = 256;
inline constexpr int32_t kEventMode = 257;
inline constexpr int32_t kEventFullScreen = 258;
inline constexpr int32_t kEventDrop = 259;
inline constexpr int32_t kEventAuto = 260;
inline constexpr int32_t kEventClose = 261;
inline constexpr int32_t kEventAspect = 262;
inline constexpr int32_t kEventMenu = 263;

struct ButtonRecord {
  int32_t number = 0;
  int32_t alphaLimit = 0;  // 0: rectangle only; else the picture's alpha there must reach it
  int32_t reserved = 0;    // bits 8-11 of setBtn's packed argument
  int32_t keys = 0;        // kButtonKey* the button handles itself
  int32_t sprite = 0;      // the sprite followed, -1 for a plain rectangle
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // game pixels, right and bottom exclusive
  // The rectangle's centre (the keyboard glide's target), halves toward the left and top edge.
  int32_t centreX() const { return left + (right - left) / 2; }
  int32_t centreY() const { return top + (bottom - top) / 2; }
  std::string tooltip;  // Shift-JIS, at most 255 bytes
};

struct ButtonState {
  std::array<ButtonRecord, kButtonCount> records{};
  std::multimap<int32_t, int32_t> index;  // sprite -> button, walked in ascending sprite number
  int32_t hovered = -1;
  int32_t pressed = -1;  // the button under the pointer at the last left press
  int32_t wheelSum = 0;
  uint32_t polls = 0;                 // counts polls (auto mode is checked on every second one)
  int32_t aspectChangesSeen = 0;      // the display geometry's count when last reported
  int32_t fullScreenChangesSeen = 0;  // the main window's count when last reported
  bool tooltipShown = false;          // a tooltip was requested and not yet removed
};

ButtonState& buttonState();

// What the poll asks of the window shell (the main window fills these when it is installed).
// Main thread only; emptied by the buttons' reset. An empty member gives the default its comment
// names, so the table and the poll run without a window.
struct ButtonLinks {
  // One pump step: 0 nothing taken, 1 a message (the window procedure ran on it; it is in `out`,
  // possibly cleared), 2 the quit (the exit flag is set). None: 0.
  std::function<int32_t(WindowMessage& out)> pumpStep;
  // The window is active (activity bit 1). None: true.
  std::function<bool()> windowActive;
  // `SystemActive` is set and the window is inactive: polls pause. None: false.
  std::function<bool()> windowPaused;
  // The pointer in game pixels. None: (-100000, -100000), over nothing.
  std::function<WindowPoint()> pointer;
  // Game pixels to window client coordinates. None: unchanged.
  std::function<WindowPoint(WindowPoint game)> gameToClient;
  // The automatic hiding of an idle pointer (`CursorClear`). None: nothing.
  std::function<void()> checkCursorHiding;
  // The pointer glide: running now, and starting one to a game position lasting
  // (`CursorMove` x 4) x distance / 8 ms, at least 2. None: not running; the pointer stays.
  std::function<bool()> gliding;
  std::function<void(int32_t x, int32_t y)> glideTo;
  // The close request: 0 none, 1, or 2 when the window was minimised; `takeCloseRequest` also
  // clears it. None: 0.
  std::function<int32_t()> closeRequest;
  std::function<int32_t()> takeCloseRequest;
  // How many times the aspect ratio and full screen were switched so far. None: 0.
  std::function<int32_t()> aspectChanges;
  std::function<int32_t()> fullScreenChanges;
  // A menu command of the story's menu waiting to be reported, with its item's text; taken.
  // None: none.
  std::function<bool(int32_t& id, std::string& text)> takeMenuCommand;
  // 120 / the system's wheel scroll lines. None: 40.
  std::function<int32_t()> wheelStep;
};

ButtonLinks& buttonLinks();

// Registers `button` as following `sprite` (the rectangle computed now) or as a plain rectangle.
// The number must be valid.
void registerButton(int32_t button, int32_t sprite);
// Computes the rectangle of every button following `sprite` again (setBtn, the position
// commands).
void updateButtonRects(int32_t sprite);
// Detaches every button following `sprite` (eraseBtn, a deleted sprite).
void detachButtons(int32_t sprite);
// Zeroes the table, empties the index, clears the hover and removes the tooltip.
void clearButtons();

// The rectangle of a sprite button: false when the sprite has no image (the record is unchanged).
bool spriteButtonRect(int32_t sprite, ButtonRecord& record);

// The first button hit at game position (x, y), walking the index, or -1.
int32_t hitButton(int32_t x, int32_t y);

// Navigation by an arrow key (vk::Left, Up, Right, Down) from the hovered button or, with none,
// from the box around the pointer (px, py): the chosen button, or -1 when the key is not used.
int32_t navigate(int32_t key, int32_t hovered, int32_t px, int32_t py, int32_t screenWidth,
                 int32_t screenHeight);

// The tooltip of `button` over its rectangle, or none.
void showButtonTooltip(int32_t button);
void hideButtonTooltip();

struct EventResult {
  int32_t target = kEventNothing;
  int32_t code = kEventNothing;
  int32_t phase = kEventNothing;
  std::string text;  // eventWaitDD / PD: the dropped file's name or the menu item's text
};

// One poll. `skipKeys`: the rules of eventWaitPT / PD (Ctrl and the middle button advance).
EventResult pollEvent(bool skipKeys);

// setBtn, setBtnRect, setBtnTool, getBtn, eraseBtn, clearBtn, getBtnNow, setBtnNow, eventWait,
// eventWaitPT, eventWaitDD, eventWaitPD, setPosition.
extern const EngineModule kButtonModule;

}  // namespace tsumugi
