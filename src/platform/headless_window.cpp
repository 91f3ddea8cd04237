/*
 * Stands in for a real window: the player's input comes from a parsed input script, and every
 * request the engine makes is recorded so tests can inspect it. nextMessage is the one pump for
 * incoming messages. It serves test-posted messages first, then script actions once their time has
 * come (and only while a window exists), then repeats of a held key. waitMessage sleeps on the
 * shared clock only until one of those could be ready. clientOrigin and clientArea work out the
 * client geometry from the last placement, the frame and the menu strip.
 */
#include "platform/headless_window.h"

#include "platform/clock.h"

namespace tsumugi {

// origin_ is the clock at construction, so every timed action's `at` counts from here. The frame
// starts as the sizing frame until a placement chooses one.
HeadlessWindowSystem::HeadlessWindowSystem(const InputScript& script)
    : actions_(script.actions.begin(), script.actions.end()),
      origin_(clock().now()),
      monitor_{0, 0, script.monitorWidth, script.monitorHeight},
      rate_(script.monitorRate),
      frame_(kSizingFrame) {}

CreateResult HeadlessWindowSystem::create(std::string_view className, std::string& error) {
  // A refusal set by refuseNextCreate is used once and then reset to Created. AlreadyRunning also
  // counts as a raise, and Failed fills `error`; neither of them creates the window.
  if (refusal_ != CreateResult::Created) {
    const CreateResult result = refusal_;
    refusal_ = CreateResult::Created;
    if (result == CreateResult::AlreadyRunning) ++raised_;  // the other copy came forward
    if (result == CreateResult::Failed) error = "refused by the test";
    return result;
  }
  className_ = std::string(className);
  title_ = className_;
  // A fresh window starts created and focused, with everything else in the status cleared.
  status_ = WindowStatus{.created = true, .focused = true};
  outer_ = WindowRect{0, 0, 0, 0};
  return CreateResult::Created;
}

void HeadlessWindowSystem::destroy() {
  // Resets the window state and drops queued messages and any held-key repeat, so the next create
  // starts clean. The next activating place posts its Activate message again.
  status_ = WindowStatus{};
  activated_ = false;
  posted_.clear();
  repeatKey_ = -1;
  placement_.reset();
  menuBar_.clear();
  menuBarMode_ = MenuBarMode::Hidden;
  tooltip_.clear();
  findOpen_ = false;
}

bool HeadlessWindowSystem::due(const InputAction& action) const {
  // Untimed actions are always due. A timed one with at = 500 becomes due once 500 ms have passed
  // since construction.
  return !action.timed || clock().now() - origin_ >= action.at;
}

WindowMessage HeadlessWindowSystem::toMessage(const InputAction& a) {
  using Kind = InputAction::Kind;
  WindowMessage m;
  // By default each message carries the pointer's current position in client coordinates. Only
  // Move replaces it with the new target.
  const WindowPoint origin = clientOrigin();
  m.x = cursor_.x - origin.x;
  m.y = cursor_.y - origin.y;
  switch (a.kind) {
    case Kind::Move:
      // The script gives client coordinates, but the cursor is stored in screen coordinates, so
      // the client origin is added.
      cursor_ = {origin.x + a.x, origin.y + a.y};
      m.message = Msg::MouseMove;
      m.x = a.x;
      m.y = a.y;
      break;
    case Kind::ButtonDown:
    case Kind::ButtonUp: {
      const bool down = a.kind == Kind::ButtonDown;
      static constexpr Msg kDown[] = {Msg::LButtonDown, Msg::RButtonDown, Msg::MButtonDown};
      static constexpr Msg kUp[] = {Msg::LButtonUp, Msg::RButtonUp, Msg::MButtonUp};
      // The tables follow the Button order Left, Right, Middle, so Button::Right picks RButtonDown
      // or RButtonUp.
      m.message = (down ? kDown : kUp)[static_cast<int>(a.button)];
      break;
    }
    case Kind::Wheel:
      m.message = Msg::MouseWheel;
      // One notch is 120 units of delta, so "wheel -2" gives -240.
      m.delta = a.value * 120;
      break;
    case Kind::KeyDown:
    case Kind::KeyUp: {
      const bool down = a.kind == Kind::KeyDown;
      // keyMessage receives the current Alt and Ctrl state as recorded in keys_ by earlier
      // messages.
      m.message = keyMessage(a.key, down, keys_.isDown(vk::Menu), keys_.isDown(vk::Control));
      m.key = genericKey(a.key);
      break;
    }
    case Kind::Drop:
      m.message = Msg::DropFiles;
      m.text = a.text;
      break;
    case Kind::Close:
      m.message = Msg::Close;
      break;
    case Kind::Quit:
      m.message = Msg::Quit;
      break;
    case Kind::Menu:
      m.message = Msg::Command;
      m.id = a.value;
      break;
    case Kind::SystemMenu:
      m.message = Msg::SysCommand;
      m.id = a.value;
      break;
    case Kind::Find:
      m.message = Msg::FindResult;
      m.text = a.text;
      break;
    case Kind::Focus:
    case Kind::Blur:
      // Focus and Blur update the recorded status and produce an Activate message whose id is 1
      // for active and 0 for inactive.
      status_.focused = a.kind == Kind::Focus;
      m.message = Msg::Activate;
      m.id = status_.focused ? 1 : 0;
      break;
    case Kind::Minimise:
      status_.minimised = true;
      status_.maximised = false;
      m.message = Msg::Size;
      m.id = kSizeMinimised;
      break;
    case Kind::Maximise:
      status_.minimised = false;
      status_.maximised = true;
      m.message = Msg::Size;
      m.id = kSizeMaximised;
      break;
    case Kind::Restore:
      status_.minimised = false;
      status_.maximised = false;
      m.message = Msg::Size;
      m.id = kSizeRestored;
      break;
  }
  return m;
}

bool HeadlessWindowSystem::repeatDue() const {
  // The difference is cast to a signed value so the comparison still works when the clock wraps
  // around. For example, now = 1000 and nextRepeat_ = 1500 gives -500, which is not yet due.
  return status_.created && repeatKey_ >= 0 &&
         static_cast<int32_t>(clock().now() - nextRepeat_) >= 0;
}

bool HeadlessWindowSystem::nextMessage(WindowMessage& out) {
  int32_t sided = -1;
  // Priority order: posted messages first, then script actions (only after create and once due),
  // then key repeats.
  if (!posted_.empty()) {
    out = std::move(posted_.front());
    posted_.pop_front();
  } else if (status_.created && !actions_.empty() && due(actions_.front())) {
    const InputAction action = std::move(actions_.front());
    actions_.pop_front();
    out = toMessage(action);
    // The Find action has already been popped, so with no find dialog open it is dropped without
    // producing a message.
    if (out.message == Msg::FindResult && !findOpen_) return false;  // no dialog to find from
    if (out.key != 0) sided = sidedKey(action.key);
    if (action.kind == InputAction::Kind::KeyDown) {
      repeatKey_ = action.key;
      // A new key-down replaces any held key. Its first repeat comes kRepeatDelay after the press.
      nextRepeat_ = clock().now() + kRepeatDelay;
    } else if ((action.kind == InputAction::Kind::KeyUp && action.key == repeatKey_) ||
               action.kind == InputAction::Kind::Blur) {
      repeatKey_ = -1;
    }
  } else if (repeatDue()) {
    InputAction repeat;
    repeat.kind = InputAction::Kind::KeyDown;
    repeat.key = repeatKey_;
    out = toMessage(repeat);
    sided = sidedKey(repeatKey_);
    // Later repeats are spaced by kRepeatInterval from the moment each repeat is delivered.
    nextRepeat_ = clock().now() + kRepeatInterval;
  } else {
    return false;
  }
  // Every delivered message is stamped with the clock and passed to keys_, which uses the sided
  // code for key messages and -1 otherwise.
  out.time = clock().now();
  keys_.note(out, sided);
  return true;
}

void HeadlessWindowSystem::waitMessage(uint32_t ms) {
  // Returns at once when a message is already waiting. Otherwise the wait is shortened so it ends
  // no later than the held key's next repeat.
  if (!posted_.empty() || repeatDue()) return;
  // The held key's next repeat ends the wait too.
  if (status_.created && repeatKey_ >= 0) {
    const uint32_t untilRepeat = nextRepeat_ - clock().now();
    if (untilRepeat < ms) ms = untilRepeat;
  }
  // Without a window, script actions cannot be taken, so only the full wait (or the repeat) is
  // left.
  if (!status_.created || actions_.empty()) {
    clock().sleep(ms);
    return;
  }
  const InputAction& next = actions_.front();
  // Sleeps until the next timed action is due or until `ms` runs out, whichever comes first.
  if (!next.timed) return;  // taken at once
  const uint32_t elapsed = clock().now() - origin_;
  if (elapsed >= next.at) return;
  const uint32_t until = next.at - elapsed;
  clock().sleep(until < ms ? until : ms);
}

void HeadlessWindowSystem::idle(uint32_t ms) {
  clock().sleep(ms);
}

void HeadlessWindowSystem::setCursorPos(WindowPoint screen) {
  cursor_ = screen;
}

void HeadlessWindowSystem::movePointer(int32_t clientX, int32_t clientY) {
  const WindowPoint origin = clientOrigin();
  cursor_ = {origin.x + clientX, origin.y + clientY};
}

WindowPoint HeadlessWindowSystem::clientOrigin() {
  // Both full-screen modes put the client at the monitor's top-left corner.
  if (placement_ && placement_->mode != WindowPlacement::Mode::Window) {
    return {monitor_.left, monitor_.top};
  }
  // For example, outer (100, 50) with a border of 4 by 4, a caption of 23 and a strip of 20 gives
  // (104, 97).
  return {outer_.left + frame_.borderWidth,
          outer_.top + frame_.borderHeight + frame_.captionHeight + stripHeight_};
}

WindowRect HeadlessWindowSystem::clientArea() {
  // Before any placement the area is empty. The windowed area starts below the menu strip, when
  // one is shown.
  if (!placement_) return {};
  if (placement_->mode == WindowPlacement::Mode::FullScreen)
    return {0, 0, monitor_.width(), monitor_.height()};
  if (placement_->mode == WindowPlacement::Mode::FullScreenModed) {
    return {0, 0, placement_->fullWidth, placement_->fullHeight};
  }
  return {0, stripHeight_, placement_->clientWidth, stripHeight_ + placement_->clientHeight};
}

void HeadlessWindowSystem::setCursor(const CursorImage* image) {
  if (image) {
    cursor_image_ = *image;
  } else {
    cursor_image_.reset();
  }
}

bool HeadlessWindowSystem::monitor(WindowRect& rect, int32_t& refreshRate) {
  rect = monitor_;
  refreshRate = rate_;
  return true;
}

void HeadlessWindowSystem::place(const WindowPlacement& placement) {
  placement_ = placement;
  ++placements_;
  // Each placement records itself, chooses the frame and shows the window.
  frame_ = placement.resizable ? kSizingFrame : kFixedFrame;
  outer_ = placement.outer;
  status_.visible = true;
  // Only the first activating placement since create or destroy posts the Activate message.
  if (placement.activate && !activated_) {
    // Showing the window activates it, as the system tells a shown window.
    activated_ = true;
    status_.focused = true;
    WindowMessage m;
    m.message = Msg::Activate;
    m.id = 1;
    posted_.push_back(m);
  }
}

void HeadlessWindowSystem::maximise() {
  status_.maximised = true;
  status_.minimised = false;
}

void HeadlessWindowSystem::raise() {
  ++raised_;
  status_.minimised = false;
}

void HeadlessWindowSystem::setMenuBar(std::vector<MenuEntry> bar, MenuBarMode mode) {
  menuBar_ = std::move(bar);
  menuBarMode_ = mode;
  // The strip height comes from the menu height of the frame set by the latest place.
  stripHeight_ = mode == MenuBarMode::Strip ? frame_.menuHeight : 0;
}

void HeadlessWindowSystem::setTooltip(std::string_view sjis, WindowRect client) {
  tooltip_ = std::string(sjis);
  tooltipRect_ = client;
}

void HeadlessWindowSystem::openFindDialog(size_t maxLength) {
  findOpen_ = true;
}

}  // namespace tsumugi
