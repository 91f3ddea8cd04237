// The SDL backend of the window layer (platform/window.h has the contracts).
// Owns: the SDL main window (created with SDL_WINDOW_OPENGL, so the graphics device makes its GL
// context on it), the translation of SDL events into the neutral message record and Windows
// virtual-key codes, and the Dear ImGui overlay (menu bar, system menu, tooltip, find dialog).
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/window.h"

struct ImGuiContext;

namespace tsumugi {

// The main window, or null before it is created (or in a headless run). For the graphics device.
SDL_Window* sdlMainWindow();

// The Windows virtual-key code of an SDL key (letters and digits by the layout's key code, the
// rest by position), or 0 for a key Windows has no code for. `sided` receives the left/right code
// of a modifier (LShift ...) and otherwise the code itself.
int32_t virtualKeyFromSdl(SDL_Keycode key, SDL_Scancode scancode, int32_t& sided);

// What the translation needs to know of the window.
struct SdlTranslation {
  uint32_t windowId = 0;    // events of other windows are ignored
  int32_t stripHeight = 0;  // a menu strip above the client area: pointer y is client y + it
  FrameMetrics frame;       // to give outer rectangles from SDL's client positions
  WindowRect outer;         // the outer rectangle before this event (the sizing edge is inferred)
  // SDL reports a drag of the left or top edge as a move followed by a size change: the
  // rectangle before such a move, until the next event.
  bool moveOpen = false;
  WindowRect beforeMove;
  bool overlayHasMouse = false;     // the overlay takes pointer input (a menu is under it)
  bool overlayHasKeyboard = false;  // the overlay takes keys (the find dialog's text field)
};

// The outer rectangle of a window whose SDL client (strip included) is at (x, y), w x h.
WindowRect outerOf(const SdlTranslation& t, int32_t x, int32_t y, int32_t w, int32_t h);

// One SDL event as a message: false when it means nothing to the engine. `sided` as above for
// key messages (-1 otherwise). `keys` is the state before the event (Alt held makes SysKey*).
// Updates `t.outer` on moves and size changes.
bool translateSdlEvent(const SDL_Event& event, SdlTranslation& t, const KeyState& keys,
                       WindowMessage& out, int32_t& sided);

// The overlay, drawn with Dear ImGui (sdl_overlay.cpp). One per main window.
class SdlOverlay {
 public:
  explicit SdlOverlay(SDL_Window* window);
  ~SdlOverlay();
  SdlOverlay(const SdlOverlay&) = delete;
  SdlOverlay& operator=(const SdlOverlay&) = delete;

  // Hands an event to ImGui (text input, pointer over the overlay).
  void processEvent(const SDL_Event& event);
  bool wantsMouse() const;
  bool wantsKeyboard() const;

  // `stripHeight`: the strip the bar takes above the client area (0 unless mode is Strip).
  void setMenuBar(std::vector<MenuEntry> bar, MenuBarMode mode, int32_t stripHeight);
  MenuBarMode menuBarMode() const { return mode_; }
  void setSystemMenu(std::vector<MenuEntry> items);
  void showSystemMenu() { openSystemMenu_ = true; }
  void setTooltip(std::string_view sjis, WindowRect client);
  void openFindDialog(size_t maxLength);
  bool findDialogOpen() const { return findOpen_; }
  // Something to draw: a frame is worth presenting for it.
  bool visible() const;

  // Draws into the current GL context; choices made are appended to `out`.
  void render(std::vector<WindowMessage>& out);
  // The GL objects die with the device's context: the next render makes them again.
  void releaseGl();

 private:
  void drawEntry(const MenuEntry& e, Msg command, std::vector<WindowMessage>& out);

  SDL_Window* window_;
  ImGuiContext* context_ = nullptr;
  bool glReady_ = false;
  std::vector<MenuEntry> bar_;  // entries with their ImGui labels
  MenuBarMode mode_ = MenuBarMode::Hidden;
  int32_t stripHeight_ = 0;
  std::vector<MenuEntry> systemMenu_;  // entries with their ImGui labels
  bool openSystemMenu_ = false;
  std::string tooltip_;  // UTF-8
  WindowRect tooltipRect_;
  bool findOpen_ = false;
  bool findFocus_ = false;
  size_t findMax_ = 80;
  char findText_[256] = {};
};

}  // namespace tsumugi
