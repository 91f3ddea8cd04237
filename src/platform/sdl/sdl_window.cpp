// The main window on SDL2.
//   - Closing the last window does not quit (SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE 0): the close
//     button is reported to the story, which decides.
//   - The pump never spins: waitMessage and idle block in SDL_WaitEventTimeout, which sleeps on
//     the display connection until an event or the time-out.
//   - Text input stays off except while the find dialog's field has the keyboard, so no input
//     method window opens over the game.
//   - A menu strip fixed to the window is drawn inside the SDL window above the client area; the
//     SDL window is that much taller and pointer positions are given without it.
#include "platform/sdl/sdl_window.h"

#include <deque>
#include <memory>

#include "core/convert/convert.h"
#include "platform/clock.h"
#include "platform/sdl/sdl_dialogs.h"
#include "platform/single_instance.h"

namespace tsumugi {

namespace {

// The settings program's window class, looked for before the engine starts.
constexpr char kSettingsToolName[] = "Engine Setting";

// Points to the window of the one SdlWindowSystem while it exists. create sets it after the window
// is made, and each destroy clears it; sdlMainWindow reads it.
SDL_Window* g_mainWindow = nullptr;

// SDL events go through take: first to the overlay, then to translateSdlEvent, and each message
// that results joins pending_. nextMessage hands out pending_ oldest first. Choices made in the
// overlay during renderOverlay join the same queue.
class SdlWindowSystem final : public WindowSystem {
 public:
  ~SdlWindowSystem() override { destroy(); }

  // Starts from destroy, so a second call replaces the earlier window and lock. The order is the
  // instance lock, then the settings-program check, then video. Each failure after the lock is
  // claimed gives it back.
  CreateResult create(std::string_view className, std::string& error) override {
    destroy();
    switch (lock_.acquire(className, error)) {
      case InstanceLock::Result::Acquired:
        break;
      case InstanceLock::Result::HeldElsewhere:
        return CreateResult::AlreadyRunning;
      case InstanceLock::Result::Failed:
        return CreateResult::Failed;
    }
    if (InstanceLock::heldElsewhere(kSettingsToolName)) {
      lock_.release();
      return CreateResult::SettingsToolRunning;
    }
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (!startSdlVideo(error)) {
      lock_.release();
      return CreateResult::Failed;
    }
    // The graphics device makes an OpenGL 3.3 core context on this window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const std::string title = sjisToUtf8Display(className);
    // Made hidden at 640x480; place sets the real size and position and shows it.
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640,
                               480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) {
      error = std::string("SDL_CreateWindow: ") + SDL_GetError();
      destroy();
      return CreateResult::Failed;
    }
    g_mainWindow = window_;
    SDL_StopTextInput();
    // Dropped files become events for translateSdlEvent; take frees their strings.
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    // A fresh record, so no strip, open move or old window id carries over. The frame starts as
    // the sizing frame until place picks one.
    translation_ = SdlTranslation{};
    translation_.windowId = SDL_GetWindowID(window_);
    translation_.frame = kSizingFrame;
    overlay_ = std::make_unique<SdlOverlay>(window_);
    return CreateResult::Created;
  }

  // Can be called any number of times, since each handle is checked and then nulled. The overlay,
  // made on window_, goes before the window.
  void destroy() override {
    overlay_.reset();
    if (cursor_) SDL_FreeCursor(cursor_);
    cursor_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    g_mainWindow = nullptr;
    pending_.clear();
    keys_.clear();
    translation_.stripHeight = 0;
    lock_.release();
  }

  WindowStatus status() override {
    WindowStatus s;
    if (window_ == nullptr) return s;
    const Uint32 flags = SDL_GetWindowFlags(window_);
    s.created = true;
    // Visible only when SDL reports the window shown and not hidden.
    s.visible = (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_HIDDEN) == 0;
    s.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    s.minimised = (flags & SDL_WINDOW_MINIMIZED) != 0;
    s.maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    return s;
  }

  void setTitle(std::string_view sjis) override {
    if (window_) SDL_SetWindowTitle(window_, sjisToUtf8Display(sjis).c_str());
  }

  void* nativeHandle() override { return window_; }

  // Answers a raise request from another copy first. It polls SDL only while the queue is empty,
  // so messages already queued come out before newer events are read.
  bool nextMessage(WindowMessage& out) override {
    if (window_ == nullptr) return false;
    if (lock_.raiseRequested()) raise();
    SDL_Event event;
    while (pending_.empty() && SDL_PollEvent(&event)) take(event);
    return popPending(out);
  }

  // Returns at once when a message is already queued. Otherwise it takes in at most one event and
  // leaves nextMessage to hand out the message.
  void waitMessage(uint32_t ms) override {
    if (window_ == nullptr || !pending_.empty()) {
      if (window_ == nullptr) clock().sleep(ms);
      return;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(ms)) != 0) take(event);
  }

  void idle(uint32_t ms) override {
    if (window_ == nullptr) {
      clock().sleep(ms);
      return;
    }
    const uint32_t start = clock().now();
    // Waits only for the time left. For ms 100 and an event at 30, the next wait is 70. The
    // unsigned subtraction stays right when the clock wraps.
    for (uint32_t elapsed = 0; elapsed < ms; elapsed = clock().now() - start) {
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, static_cast<int>(ms - elapsed)) != 0) take(event);
    }
  }

  const KeyState& keys() override { return keys_; }

  WindowPoint cursorPos() override {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    return {x, y};
  }
  // The fallback turns a screen point into SDL window coordinates, which count the strip. origin.y
  // is the window y plus the strip, so adding the strip back gives screen.y minus the window y.
  void setCursorPos(WindowPoint screen) override {
    if (SDL_WarpMouseGlobal(screen.x, screen.y) != 0 && window_) {
      // No global warp on this system: within the window.
      const WindowPoint origin = clientOrigin();
      SDL_WarpMouseInWindow(window_, screen.x - origin.x,
                            screen.y - origin.y + translation_.stripHeight);
    }
  }
  // SDL's position is the top of the strip; the client starts strip pixels lower.
  WindowPoint clientOrigin() override {
    int x = 0, y = 0;
    if (window_) SDL_GetWindowPosition(window_, &x, &y);
    return {x, y + translation_.stripHeight};
  }
  WindowRect clientArea() override {
    int w = 0, h = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &w, &h);
    // In drawable pixels. With a drawable of 640x520 and a strip of 40, the result is {0, 40, 640,
    // 520}. A drawable no taller than the strip gets top 0.
    const int32_t strip = h > translation_.stripHeight ? translation_.stripHeight : 0;
    return {0, strip, w, h};
  }
  void showCursor(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

  // Transparent pixels become all-zero ARGB. A null or empty image, or a failed surface or cursor,
  // falls back to the default cursor. The old cursor is freed only after SDL has been given the
  // new one.
  void setCursor(const CursorImage* image) override {
    SDL_Cursor* made = nullptr;
    if (image && image->width > 0 && image->height > 0) {
      SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, image->width, image->height, 32,
                                                            SDL_PIXELFORMAT_ARGB8888);
      if (surface) {
        for (int32_t y = 0; y < image->height; ++y) {
          auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                  y * surface->pitch);
          for (int32_t x = 0; x < image->width; ++x) {
            const uint32_t p = image->pixels[static_cast<size_t>(y * image->width + x)];
            row[x] = image->transparent(x, y) ? 0 : p;
          }
        }
        made = SDL_CreateColorCursor(surface, image->hotX, image->hotY);
        SDL_FreeSurface(surface);
      }
    }
    SDL_SetCursor(made ? made : SDL_GetDefaultCursor());
    if (cursor_) SDL_FreeCursor(cursor_);
    cursor_ = made;
  }

  bool monitor(WindowRect& rect, int32_t& refreshRate) override {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    // Uses the window's display, or display 0 without a window or when SDL reports none. The
    // refresh rate is 0 when the mode is unknown.
    int index = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    if (index < 0) index = 0;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(index, &bounds) != 0) return false;
    rect = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    SDL_DisplayMode mode;
    refreshRate = SDL_GetCurrentDisplayMode(index, &mode) == 0 ? mode.refresh_rate : 0;
    return true;
  }

  // Real border sizes replace the constants only when SDL reports them and the top exceeds the
  // bottom. For top 30, left 4, bottom 4, the caption is 26.
  FrameMetrics frameMetrics(bool fixedSize) override {
    FrameMetrics f = fixedSize ? kFixedFrame : kSizingFrame;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (window_ && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
        top > bottom) {
      f.borderWidth = left;
      f.borderHeight = bottom;
      f.captionHeight = top - bottom;
    }
    return f;
  }

  void place(const WindowPlacement& p) override {
    if (window_ == nullptr) return;
    using Mode = WindowPlacement::Mode;
    if (p.mode == Mode::Window) {
      SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowBordered(window_, SDL_TRUE);
      SDL_SetWindowResizable(window_, p.resizable ? SDL_TRUE : SDL_FALSE);
      SDL_SetWindowAlwaysOnTop(window_, p.topmost ? SDL_TRUE : SDL_FALSE);
      const FrameMetrics f = frameMetrics(!p.resizable);
      translation_.frame = f;
      // A size of 0 or less becomes 1. The strip is added to the height because it lies inside the
      // SDL window.
      const int32_t w = p.clientWidth > 0 ? p.clientWidth : 1;
      const int32_t h = (p.clientHeight > 0 ? p.clientHeight : 1) + translation_.stripHeight;
      SDL_SetWindowSize(window_, w, h);
      // SDL places the client, so the border and caption are added to the outer corner. For outer
      // (100, 50), border 4 and caption 26, the client is at (104, 80).
      const int32_t x = p.outer.left + f.borderWidth;
      const int32_t y = p.outer.top + f.borderHeight + f.captionHeight;
      SDL_SetWindowPosition(window_, x, y);
      translation_.outer = outerOf(translation_, x, y, w, h);
    } else {
      // Asks for the display mode nearest the requested size. If SDL finds none, the window keeps
      // its mode.
      if (p.mode == Mode::FullScreenModed) {
        SDL_DisplayMode want{SDL_PIXELFORMAT_UNKNOWN, p.fullWidth, p.fullHeight, 0, nullptr};
        SDL_DisplayMode closest;
        const int index = SDL_GetWindowDisplayIndex(window_);
        if (SDL_GetClosestDisplayMode(index < 0 ? 0 : index, &want, &closest)) {
          SDL_SetWindowDisplayMode(window_, &closest);
        }
      }
      SDL_SetWindowAlwaysOnTop(window_, p.topmost ? SDL_TRUE : SDL_FALSE);
      SDL_SetWindowFullscreen(window_, p.mode == Mode::FullScreenModed
                                           ? SDL_WINDOW_FULLSCREEN
                                           : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    SDL_ShowWindow(window_);
    if (p.activate) SDL_RaiseWindow(window_);
  }

  void maximise() override {
    if (window_) SDL_MaximizeWindow(window_);
  }

  void raise() override {
    if (window_ == nullptr) return;
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
  }

  void allowScreenSaver(bool allowed) override {
    if (allowed) {
      SDL_EnableScreenSaver();
    } else {
      SDL_DisableScreenSaver();
    }
  }

  void setMenuBar(std::vector<MenuEntry> bar, MenuBarMode mode) override {
    if (!overlay_) return;
    // Only Strip mode takes room, as the sizing frame's menu height.
    const int32_t strip = mode == MenuBarMode::Strip ? frameMetrics(false).menuHeight : 0;
    if (strip != translation_.stripHeight && window_) {
      // The strip sits inside the SDL window: it grows or shrinks with it and the client area
      // stays where it was on the screen.
      int w = 0, h = 0, x = 0, y = 0;
      SDL_GetWindowSize(window_, &w, &h);
      SDL_GetWindowPosition(window_, &x, &y);
      // Going from no strip to 20, the window grows by 20 and moves up 20, so the client stays put
      // on the screen. A fullscreen window keeps its size, and only the new strip height is
      // recorded.
      const int32_t change = strip - translation_.stripHeight;
      if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) {
        SDL_SetWindowSize(window_, w, h + change);
        SDL_SetWindowPosition(window_, x, y - change);
        translation_.outer.top -= change;
      }
    }
    translation_.stripHeight = strip;
    overlay_->setMenuBar(std::move(bar), mode, strip);
  }
  void setSystemMenu(std::vector<MenuEntry> items) override {
    if (overlay_) overlay_->setSystemMenu(std::move(items));
  }
  void showSystemMenu() override {
    if (overlay_) overlay_->showSystemMenu();
  }
  void setTooltip(std::string_view sjis, WindowRect client) override {
    if (overlay_) overlay_->setTooltip(sjis, client);
  }
  void openFindDialog(size_t maxLength) override {
    if (overlay_) overlay_->openFindDialog(maxLength);
  }
  bool findDialogOpen() override { return overlay_ && overlay_->findDialogOpen(); }

  void releaseOverlayGl() override {
    if (overlay_) overlay_->releaseGl();
  }

  void renderOverlay() override {
    if (!overlay_) return;
    std::vector<WindowMessage> chosen;
    overlay_->render(chosen);
    for (WindowMessage& m : chosen) {
      // Overlay choices are stamped now and queued behind events already taken.
      m.time = clock().now();
      pending_.push_back(std::move(m));
    }
  }

 private:
  // Hands an SDL event to the overlay and keeps its message, if any.
  void take(const SDL_Event& event) {
    // The overlay sees the event first, so translateSdlEvent knows whether the overlay took the
    // pointer or the keyboard.
    if (overlay_) {
      overlay_->processEvent(event);
      translation_.overlayHasMouse = overlay_->wantsMouse();
      translation_.overlayHasKeyboard = overlay_->wantsKeyboard();
    }
    WindowMessage m;
    int32_t sided = -1;
    if (translateSdlEvent(event, translation_, keys_, m, sided)) {
      m.time = clock().now();
      // The key state is updated only after translation, which reads the state from before the
      // event.
      keys_.note(m, sided);
      pending_.push_back(std::move(m));
    }
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
  }

  bool popPending(WindowMessage& out) {
    if (pending_.empty()) return false;
    out = std::move(pending_.front());
    pending_.pop_front();
    return true;
  }

  SDL_Window* window_ = nullptr;
  InstanceLock lock_;
  SdlTranslation translation_;
  // Messages translated but not yet handed out, oldest first.
  std::deque<WindowMessage> pending_;
  KeyState keys_;
  // The cursor made by setCursor; null while the default is shown.
  SDL_Cursor* cursor_ = nullptr;
  std::unique_ptr<SdlOverlay> overlay_;
};

// A replacement set by setWindowSystem, not owned; null means the SDL one.
WindowSystem* g_windowSystem = nullptr;

}  // namespace

SDL_Window* sdlMainWindow() {
  return g_mainWindow;
}

WindowSystem* sdlWindowSystem() {
  // Made on the first call. Its destructor runs at exit and destroys the window and lock.
  static SdlWindowSystem system;
  return &system;
}

WindowSystem& windowSystem() {
  return g_windowSystem ? *g_windowSystem : *sdlWindowSystem();
}

void setWindowSystem(WindowSystem* system) {
  g_windowSystem = system;
}

}  // namespace tsumugi
