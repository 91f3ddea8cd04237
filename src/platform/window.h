// The window layer: what stands where the Win32 window, its message queue, the keyboard and mouse
// state, the cursor, the monitor and the menus stood.
// Owns: the neutral message record the wait loops read (`WindowMessage`, numbered like the
// Windows messages it replaces), the Windows virtual-key codes scripts use, the key state behind
// getPushKey, the menu description the overlay draws, and the process-wide `WindowSystem`: one
// main window, its event pump, pointer and cursor, monitor and frame sizes, placement, and the
// overlay (menu bar, tooltip, find dialog). Backends: SDL2 (platform/sdl/sdl_window.cpp) and the
// headless one (platform/headless_window.h), which is also the test harness. Texts cross this
// interface as Shift-JIS; a backend converts them for the system. Includes nothing of the engine.
//
// All calls are made on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rect.h"

namespace tsumugi {

// [messages] -------------------------------------------------------------------------------------

// The messages the engine acts on, with their Windows numbers (the engine's own after 0x8000).
enum class Msg : uint32_t {
  None = 0,
  Move = 0x0003,           // the window moved: rect = its outer rectangle
  Size = 0x0005,           // id = kSizeRestored, kSizeMinimised or kSizeMaximised
  Activate = 0x0006,       // id = 1 active, 0 inactive
  Paint = 0x000F,          // the client area needs drawing
  Close = 0x0010,          // the user asked to close the window
  Quit = 0x0012,           // the process is asked to end
  DisplayChange = 0x007E,  // the monitor's mode or layout changed
  KeyDown = 0x0100,        // key = virtual-key code
  KeyUp = 0x0101,
  SysKeyDown = 0x0104,  // a key with Alt held, Alt itself, or F10
  SysKeyUp = 0x0105,
  Command = 0x0111,     // id = menu command id (the menu bar)
  SysCommand = 0x0112,  // id = system menu command id
  MouseMove = 0x0200,   // x, y = pointer in client coordinates (all mouse messages)
  LButtonDown = 0x0201,
  LButtonUp = 0x0202,
  RButtonDown = 0x0204,
  RButtonUp = 0x0205,
  MButtonDown = 0x0207,
  MButtonUp = 0x0208,
  MouseWheel = 0x020A,  // delta = wheel distance, 120 per notch, positive away from the user
  Sizing = 0x0214,      // the user resized the window: id = the edge (kEdge*), rect = new outer
  DropFiles = 0x0233,   // text = the first file dropped (Shift-JIS)
  FindResult = 0x8001,  // the find dialog's request: text = the text to find (Shift-JIS)
};

inline constexpr int32_t kSizeRestored = 0;
inline constexpr int32_t kSizeMinimised = 1;
inline constexpr int32_t kSizeMaximised = 2;

// The edges of a sizing drag, numbered as WM_SIZING's.
inline constexpr int32_t kEdgeLeft = 1;
inline constexpr int32_t kEdgeRight = 2;
inline constexpr int32_t kEdgeTop = 3;
inline constexpr int32_t kEdgeTopLeft = 4;
inline constexpr int32_t kEdgeTopRight = 5;
inline constexpr int32_t kEdgeBottom = 6;
inline constexpr int32_t kEdgeBottomLeft = 7;
inline constexpr int32_t kEdgeBottomRight = 8;

using WindowRect = PixelRect;

struct WindowPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const WindowPoint&) const = default;
};

// The one message record: what the pump took last. Fields a message does not use stay 0/empty.
struct WindowMessage {
  Msg message = Msg::None;
  int32_t key = 0;  // virtual-key code of key messages
  int32_t id = 0;   // command id, size kind, activation, sizing edge (see Msg)
  int32_t x = 0;    // pointer position in client coordinates
  int32_t y = 0;
  int32_t delta = 0;  // wheel distance
  WindowRect rect;    // Move and Sizing: the window's outer rectangle in screen coordinates
  std::string text;   // DropFiles, FindResult
  uint32_t time = 0;  // the clock when the backend took it from the system
};

// [keys] -----------------------------------------------------------------------------------------

// Windows virtual-key codes (scripts and plug-ins use these numbers).
namespace vk {
inline constexpr int32_t LButton = 0x01, RButton = 0x02, MButton = 0x04;
inline constexpr int32_t Back = 0x08, Tab = 0x09, Return = 0x0D;
inline constexpr int32_t Shift = 0x10, Control = 0x11, Menu = 0x12, Pause = 0x13, Capital = 0x14;
inline constexpr int32_t Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23;
inline constexpr int32_t Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28;
inline constexpr int32_t Snapshot = 0x2C, Insert = 0x2D, Delete = 0x2E;
inline constexpr int32_t LWin = 0x5B, RWin = 0x5C, Apps = 0x5D;
inline constexpr int32_t Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B, Subtract = 0x6D;
inline constexpr int32_t Decimal = 0x6E, Divide = 0x6F, F1 = 0x70, F10 = 0x79, F24 = 0x87;
inline constexpr int32_t NumLock = 0x90, Scroll = 0x91;
inline constexpr int32_t LShift = 0xA0, RShift = 0xA1, LControl = 0xA2, RControl = 0xA3;
inline constexpr int32_t LMenu = 0xA4, RMenu = 0xA5;
inline constexpr int32_t Oem1 = 0xBA, OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD;
inline constexpr int32_t OemPeriod = 0xBE, Oem2 = 0xBF, Oem3 = 0xC0, Oem4 = 0xDB, Oem5 = 0xDC;
inline constexpr int32_t Oem6 = 0xDD, Oem7 = 0xDE, Oem102 = 0xE2;
}  // namespace vk

// A key's name as the input script writes it ("Enter", "F5", "A", "Left", ...; case-insensitive)
// or a number; the virtual-key code, or -1.
int32_t virtualKeyFromName(std::string_view name);

// Key messages carry the generic codes of the modifiers (Shift, Control, Menu), as Windows' do;
// the key state also knows the side. genericKey: LShift -> Shift and so on (others unchanged);
// sidedKey: Shift -> LShift and so on.
int32_t genericKey(int32_t code);
int32_t sidedKey(int32_t code);

// Which keys and mouse buttons are down, as the messages taken so far say (GetKeyState's view:
// the state as of the last message taken). The generic codes (Shift, Control, Menu) are down
// while either side is.
class KeyState {
 public:
  // Follows one message: key and button downs and ups (a key message's key at `sided`, its
  // sided code when known, else the left one); deactivation releases everything.
  void note(const WindowMessage& m, int32_t sided = -1);
  void set(int32_t vk, bool down);
  bool isDown(int32_t vk) const { return vk >= 0 && vk < 256 && down_[static_cast<size_t>(vk)]; }
  void clear() { down_.fill(false); }

 private:
  std::array<bool, 256> down_{};
};

// The message a key press or release becomes: SysKeyDown/Up for Alt itself, for F10 and for keys
// pressed while Alt is held without Control; KeyDown/Up otherwise.
Msg keyMessage(int32_t vk, bool down, bool altHeld, bool controlHeld);

// [menus] ----------------------------------------------------------------------------------------

// One item of a menu as the overlay draws it. Labels are Shift-JIS.
struct MenuEntry {
  enum class Kind : uint8_t { Command, Separator, Submenu };
  Kind kind = Kind::Command;
  int32_t id = 0;  // the command id a choice sends (Command)
  std::string label;
  bool checked = false;  // a check mark, or a radio dot when `radio`
  bool radio = false;
  bool greyed = false;
  bool rightAligned = false;        // placed at the right end of the bar
  std::vector<MenuEntry> children;  // Submenu
};

// How the menu bar is shown: not at all, as a strip fixed above the client area (counted in the
// window's frame), or as a bar laid over the top of the picture.
enum class MenuBarMode : uint8_t { Hidden, Strip, Popup };

// [window] ---------------------------------------------------------------------------------------

// The frame around the client area, in pixels: the border on each side (borderWidth; frameWidth
// in the display geometry is twice it), the bottom border (borderHeight), the caption (above the
// client, without the top border) and the height of a menu strip.
struct FrameMetrics {
  int32_t borderWidth = 0;
  int32_t borderHeight = 0;
  int32_t captionHeight = 0;
  int32_t menuHeight = 0;
};
// A classic Windows frame (4-pixel sizing border or 3-pixel fixed border, 19-pixel caption,
// 20-pixel menu): what the headless window reports, and the SDL window when the window manager
// does not tell (before the window is shown, or no manager).
inline constexpr FrameMetrics kSizingFrame{4, 4, 19, 20};
inline constexpr FrameMetrics kFixedFrame{3, 3, 19, 20};

// Where and how the main window is shown.
struct WindowPlacement {
  enum class Mode : uint8_t {
    Window,           // framed window: `outer` is its outer rectangle, client inside it
    FullScreen,       // borderless over the whole monitor
    FullScreenModed,  // the display mode is changed to fullWidth x fullHeight first
  };
  Mode mode = Mode::Window;
  WindowRect outer;         // Window: the outer rectangle in screen coordinates
  int32_t clientWidth = 0;  // Window: the client size (outer less the frame and the strip)
  int32_t clientHeight = 0;
  int32_t fullWidth = 0;  // FullScreenModed
  int32_t fullHeight = 0;
  bool resizable = true;
  bool topmost = false;
  bool activate = true;
};

// The main window's state as the system sees it.
struct WindowStatus {
  bool created = false;
  bool visible = false;
  bool focused = false;
  bool minimised = false;
  bool maximised = false;
};

// A cursor picture: 32-bit B, G, R, A pixels top to bottom and a 1-bit mask (1 = transparent),
// most significant bit first, rows padded to 4 bytes, as the Windows cursor planes.
struct CursorImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t hotX = 0;
  int32_t hotY = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> mask;
  int32_t maskStride() const { return ((width + 31) / 32) * 4; }
  bool transparent(int32_t x, int32_t y) const {
    return (mask[static_cast<size_t>(y * maskStride() + x / 8)] >> (7 - x % 8)) & 1;
  }
};

enum class CreateResult : uint8_t {
  Created,
  AlreadyRunning,       // another copy holds this window class; it was brought to the front
  SettingsToolRunning,  // the settings program's window ("Engine Setting") exists
  Failed,               // the system refused; `error` tells why
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Creates the main window, hidden, titled `className` (its class and caption): first the
  // one-copy check (a second copy raises the first and gets AlreadyRunning), then the settings
  // program's check. The window is shown by place().
  virtual CreateResult create(std::string_view className, std::string& error) = 0;
  virtual void destroy() = 0;
  virtual WindowStatus status() = 0;
  virtual void setTitle(std::string_view sjis) = 0;
  // The system's window (SDL_Window* for SDL), or null: opaque above the platform.
  virtual void* nativeHandle() = 0;

  // Takes the next message without waiting; false when none is pending.
  virtual bool nextMessage(WindowMessage& out) = 0;
  // Blocks until a message is pending or `ms` milliseconds have passed (a virtual clock
  // advances). Returns at once when one is pending.
  virtual void waitMessage(uint32_t ms) = 0;
  // Sleeps for `ms` milliseconds (frame pacing, `sleep`), taking the system's events into the
  // queue as they come so none is lost; wakes only for events, never polls. A virtual clock
  // advances by `ms`.
  virtual void idle(uint32_t ms) = 0;
  // The key state after the messages taken so far.
  virtual const KeyState& keys() = 0;

  // The pointer in screen coordinates, and moving it there.
  virtual WindowPoint cursorPos() = 0;
  virtual void setCursorPos(WindowPoint screen) = 0;
  // The screen position of the client area's top-left corner.
  virtual WindowPoint clientOrigin() = 0;
  // The client area inside the system window's drawable: below a menu strip when one is fixed.
  // The graphics device presents the picture there.
  virtual WindowRect clientArea() = 0;
  virtual void showCursor(bool shown) = 0;
  // A custom cursor picture, or null for the arrow.
  virtual void setCursor(const CursorImage* image) = 0;

  // The monitor the window is on (before creation: the primary one): its full rectangle and
  // refresh rate in Hz (0 when unknown). False when the system cannot tell.
  virtual bool monitor(WindowRect& rect, int32_t& refreshRate) = 0;
  // The frame around the client area; `fixedSize` selects the thin frame of a window that cannot
  // be resized.
  virtual FrameMetrics frameMetrics(bool fixedSize) = 0;
  virtual void place(const WindowPlacement& placement) = 0;
  virtual void maximise() = 0;
  // Restores a minimised window and brings it to the front.
  virtual void raise() = 0;
  // Lets the system's screen saver and monitor power-off run, or blocks them.
  virtual void allowScreenSaver(bool allowed) = 0;

  // The overlay. The menu bar (and its mode; a strip's height is the frame's menuHeight), the
  // system menu shown on Alt+Space, a tooltip over a client rectangle (empty text: none), and
  // the find dialog. A choice in a menu or the dialog arrives as a message (Command, SysCommand,
  // FindResult) at the next nextMessage.
  virtual void setMenuBar(std::vector<MenuEntry> bar, MenuBarMode mode) = 0;
  virtual void setSystemMenu(std::vector<MenuEntry> items) = 0;
  virtual void showSystemMenu() = 0;
  virtual void setTooltip(std::string_view sjis, WindowRect client) = 0;
  virtual void openFindDialog(size_t maxLength) = 0;
  virtual bool findDialogOpen() = 0;
  // Draws the overlay into the current OpenGL context, just before the buffer swap. Called by the
  // graphics device's Present; never reaches captured frames. Nothing for a headless window.
  virtual void renderOverlay() = 0;
  // The graphics device calls this before the GL context the overlay drew into goes (device reset,
  // shutdown): the overlay's GL objects go with it and are made again by the next renderOverlay.
  virtual void releaseOverlayGl() = 0;
};

// The process-wide window system: the SDL one unless another is set. setWindowSystem does not
// take ownership; null restores the SDL one (defined with the SDL backend).
WindowSystem& windowSystem();
void setWindowSystem(WindowSystem* system);
WindowSystem* sdlWindowSystem();

}  // namespace tsumugi
