// The headless window: no window at all, the player's input taken from an input script at virtual
// times. It is the window system of `--headless` runs and the harness of the window tests: it
// records what the engine asked of the window (placement, title, cursor, menus, tooltip) for
// checks, and tests may queue messages and move the pointer themselves.
// Includes platform only.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_script.h"
#include "platform/window.h"

namespace tsumugi {

class HeadlessWindowSystem final : public WindowSystem {
 public:
  // The frame of the headless window: kSizingFrame, or kFixedFrame for a fixed-size window.
  // A key the script holds down repeats as the system's keyboard does by default: its first
  // repeat 500 ms after the press, then one every 33 ms, until its release (or another key's
  // press, or deactivation). A repeat is a further key-down message of the same key.
  static constexpr uint32_t kRepeatDelay = 500;
  static constexpr uint32_t kRepeatInterval = 33;

  // The script's actions are taken in order: one at each nextMessage, a timed one not before the
  // clock (milliseconds since this object was made) reaches its time. Actions before creation
  // wait for the window.
  explicit HeadlessWindowSystem(const InputScript& script = {});

  CreateResult create(std::string_view className, std::string& error) override;
  void destroy() override;
  WindowStatus status() override { return status_; }
  void setTitle(std::string_view sjis) override { title_ = std::string(sjis); }
  void* nativeHandle() override { return nullptr; }

  bool nextMessage(WindowMessage& out) override;
  void waitMessage(uint32_t ms) override;
  void idle(uint32_t ms) override;
  const KeyState& keys() override { return keys_; }

  WindowPoint cursorPos() override { return cursor_; }
  void setCursorPos(WindowPoint screen) override;
  WindowPoint clientOrigin() override;
  WindowRect clientArea() override;
  void showCursor(bool shown) override { cursorShown_ = shown; }
  void setCursor(const CursorImage* image) override;

  bool monitor(WindowRect& rect, int32_t& refreshRate) override;
  FrameMetrics frameMetrics(bool fixedSize) override {
    return fixedSize ? kFixedFrame : kSizingFrame;
  }
  void place(const WindowPlacement& placement) override;
  void maximise() override;
  void raise() override;
  void allowScreenSaver(bool allowed) override { screenSaverAllowed_ = allowed; }

  void setMenuBar(std::vector<MenuEntry> bar, MenuBarMode mode) override;
  void setSystemMenu(std::vector<MenuEntry> items) override { systemMenu_ = std::move(items); }
  void showSystemMenu() override { ++systemMenuShown_; }
  void setTooltip(std::string_view sjis, WindowRect client) override;
  void openFindDialog(size_t maxLength) override;
  bool findDialogOpen() override { return findOpen_; }
  void renderOverlay() override {}
  void releaseOverlayGl() override {}

  // --- For tests ---
  // The answer the next create gives (Created again after it).
  void refuseNextCreate(CreateResult result) { refusal_ = result; }
  // Queues a message for the next nextMessage (ahead of the script's actions).
  void post(const WindowMessage& m) { posted_.push_back(m); }
  // Moves the pointer to a client position without a message.
  void movePointer(int32_t clientX, int32_t clientY);
  void setMonitor(WindowRect rect, int32_t rate) {
    monitor_ = rect;
    rate_ = rate;
  }
  // What the engine asked for.
  const std::string& title() const { return title_; }
  const std::string& className() const { return className_; }
  const std::optional<WindowPlacement>& placement() const { return placement_; }
  int placements() const { return placements_; }
  bool cursorShown() const { return cursorShown_; }
  const std::optional<CursorImage>& cursor() const { return cursor_image_; }
  const std::vector<MenuEntry>& menuBar() const { return menuBar_; }
  MenuBarMode menuBarMode() const { return menuBarMode_; }
  const std::vector<MenuEntry>& systemMenu() const { return systemMenu_; }
  int systemMenuShown() const { return systemMenuShown_; }
  const std::string& tooltip() const { return tooltip_; }
  WindowRect tooltipRect() const { return tooltipRect_; }
  bool screenSaverAllowed() const { return screenSaverAllowed_; }
  int raised() const { return raised_; }
  size_t actionsLeft() const { return actions_.size(); }

 private:
  bool due(const InputAction& action) const;
  // The held key's repeat is due now.
  bool repeatDue() const;
  WindowMessage toMessage(const InputAction& action);

  std::deque<InputAction> actions_;
  std::deque<WindowMessage> posted_;
  uint32_t origin_;
  KeyState keys_;
  int32_t repeatKey_ = -1;  // the held key that repeats (the script's code), or -1
  uint32_t nextRepeat_ = 0;
  WindowStatus status_;
  std::string className_;
  std::string title_;
  WindowRect monitor_;
  int32_t rate_;
  std::optional<WindowPlacement> placement_;
  int placements_ = 0;
  WindowRect outer_;  // the window's outer rectangle; the client sits inside the frame
  FrameMetrics frame_{};
  int32_t stripHeight_ = 0;
  WindowPoint cursor_;  // screen coordinates
  bool cursorShown_ = true;
  std::optional<CursorImage> cursor_image_;
  std::vector<MenuEntry> menuBar_;
  MenuBarMode menuBarMode_ = MenuBarMode::Hidden;
  std::vector<MenuEntry> systemMenu_;
  int systemMenuShown_ = 0;
  std::string tooltip_;
  WindowRect tooltipRect_;
  bool findOpen_ = false;
  bool screenSaverAllowed_ = true;
  int raised_ = 0;
  bool activated_ = false;
  CreateResult refusal_ = CreateResult::Created;  // the first showing of the window activated it
};

}  // namespace tsumugi
