// Index:
//   [tooltip]     showButtonTooltip, hideButtonTooltip
//   [navigation]  navigate
//   [poll]        pollEvent: the pause, the hover test, the mode event, one message, step 7
#include "buttons/buttons.h"
#include "core/lang/interpreter.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "render/renderer.h"
#include "text/message_window.h"

namespace tsumugi {

namespace {

// Converts a game-space point into window client coordinates through the linked converter, or
// returns it unchanged when no converter is linked.
WindowPoint toClient(WindowPoint game) {
  const ButtonLinks& l = buttonLinks();
  return l.gameToClient ? l.gameToClient(game) : game;
}

}  // namespace

// [tooltip] --------------------------------------------------------------------------------------

void showButtonTooltip(int32_t button) {
  // Out-of-range numbers, -1 included, are ignored, so callers may pass "no button" without
  // checking.
  if (button < 0 || button >= kButtonCount) return;
  const ButtonRecord& r = buttonState().records[static_cast<size_t>(button)];
  const WindowPoint topLeft = toClient({r.left, r.top});
  const WindowPoint bottomRight = toClient({r.right, r.bottom});
  windowSystem().setTooltip(r.tooltip, {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y});
  // The flag is set only for a non-empty tooltip, so hideButtonTooltip skips the window call when
  // nothing visible was set.
  buttonState().tooltipShown = !r.tooltip.empty();
}

void hideButtonTooltip() {
  if (!buttonState().tooltipShown) return;
  windowSystem().setTooltip({}, {});
  buttonState().tooltipShown = false;
}

// [navigation] -----------------------------------------------------------------------------------

namespace {

struct Box {
  int32_t left, top, right, bottom;
};

// The distance of a candidate from the reference along the key's axis: positive for one ahead in
// the key's direction (nearest pass), negative for one behind it (wrap-around pass), 0 for
// neither.
int32_t along(int32_t key, const Box& ref, const Box& c) {
  // Each case measures the candidate against the reference edge on the side the key moves toward.
  // For vk::Up with the reference bottom at 300, a candidate whose bottom is 200 gives 100 (ahead,
  // nearest pass), and one whose bottom is 400 gives -100 (behind, a wrap-around target).
  switch (key) {
    case vk::Up:
      return ref.bottom - c.bottom;
    case vk::Down:
      return c.top - ref.top;
    case vk::Left:
      return ref.right - c.right;
    default:
      return c.left - ref.left;
  }
}

bool overlapsAcross(int32_t key, const Box& ref, const Box& c) {
  // Up and Down need the boxes to share some horizontal span, Left and Right some vertical span;
  // edges that only touch do not count.
  if (key == vk::Up || key == vk::Down) return c.left < ref.right && c.right > ref.left;
  return c.top < ref.bottom && c.bottom > ref.top;
}

// Starting limit for the nearest pass, so only a candidate less than 999 ahead can win it.
constexpr int32_t kNearestLimit = 999;

int32_t choose(int32_t key, const Box& ref, int32_t hovered, bool needOverlap, int32_t width,
               int32_t height) {
  const ButtonState& s = buttonState();
  // Two running bests are kept: the smallest positive distance, and for wrap-around the largest
  // negative one, so a wrap lands on the button farthest behind.
  int32_t nearest = -1, nearestDistance = kNearestLimit;
  int32_t wrap = -1, wrapDistance = 0;
  for (const auto& [sprite, button] : s.index) {
    if (button == hovered) continue;
    const ButtonRecord& r = s.records[static_cast<size_t>(button)];
    // Buttons lying wholly outside the 0..width by 0..height game area are never chosen.
    if (r.right <= 0 || r.bottom <= 0 || r.left >= width || r.top >= height) continue;
    const Box c{r.left, r.top, r.right, r.bottom};
    if (needOverlap && !overlapsAcross(key, ref, c)) continue;
    const int32_t d = along(key, ref, c);
    if (d > 0 && d < nearestDistance) {
      nearest = button;
      nearestDistance = d;
    } else if (d < 0 && -d > wrapDistance) {
      wrap = button;
      wrapDistance = -d;
    }
  }
  // A button ahead always beats any wrap-around target; the result is -1 when neither pass found
  // one.
  return nearest >= 0 ? nearest : wrap;
}

}  // namespace

int32_t navigate(int32_t key, int32_t hovered, int32_t px, int32_t py, int32_t screenWidth,
                 int32_t screenHeight) {
  const ButtonState& s = buttonState();
  // Without a hovered button the pointer stands in as a small box, 11 wide and 20 tall, reaching
  // 10 left of and above it.
  Box ref{px - 10, py - 10, px + 1, py + 10};
  if (hovered >= 0 && hovered < kButtonCount) {
    const ButtonRecord& r = s.records[static_cast<size_t>(hovered)];
    ref = {r.left, r.top, r.right, r.bottom};
  } else {
    hovered = -1;
  }
  // The first pass only accepts buttons in line with the reference. If it finds none, a hovered
  // button stays selected, and only from a free pointer does the second pass drop the alignment
  // rule.
  const int32_t chosen = choose(key, ref, hovered, true, screenWidth, screenHeight);
  if (chosen >= 0) return chosen;
  if (hovered >= 0) return hovered;
  return choose(key, ref, -1, false, screenWidth, screenHeight);
}

// [poll] -----------------------------------------------------------------------------------------

namespace {

EventResult result(int32_t target, int32_t code, int32_t phase) {
  EventResult r;
  r.target = target;
  r.code = code;
  r.phase = phase;
  return r;
}

EventResult advance() {
  return result(-1, 1, 3);
}

bool isArrow(int32_t key) {
  return key == vk::Left || key == vk::Up || key == vk::Right || key == vk::Down;
}

// Maps an arrow key to the record bit saying the button handles that arrow itself; a non-arrow key
// falls to the right bit, so callers test isArrow first.
int32_t arrowBit(int32_t key) {
  switch (key) {
    case vk::Up:
      return kButtonKeyUp;
    case vk::Down:
      return kButtonKeyDown;
    case vk::Left:
      return kButtonKeyLeft;
    default:
      return kButtonKeyRight;
  }
}

bool windowActive() {
  const ButtonLinks& l = buttonLinks();
  // With no link the window counts as active, while gliding below counts as off.
  return l.windowActive ? l.windowActive() : true;
}

bool gliding() {
  const ButtonLinks& l = buttonLinks();
  return l.gliding && l.gliding();
}

WindowPoint pointer() {
  const ButtonLinks& l = buttonLinks();
  // A far off-screen default, so no button is hit when no pointer source is linked.
  return l.pointer ? l.pointer() : WindowPoint{-100000, -100000};
}

int32_t pumpStep(WindowMessage& m) {
  const ButtonLinks& l = buttonLinks();
  return l.pumpStep ? l.pumpStep(m) : 0;
}

int32_t takeCloseRequest() {
  const ButtonLinks& l = buttonLinks();
  return l.takeCloseRequest ? l.takeCloseRequest() : 0;
}

void clearHover() {
  buttonState().hovered = -1;
  hideButtonTooltip();
}

// The table's result for one message, or none (target kEventNothing).
EventResult dispatch(const WindowMessage& m, bool skipKeys, int32_t px, int32_t py) {
  ButtonState& s = buttonState();
  ModeState& modes = modeState();
  const int32_t hovered = s.hovered;
  // Enter reports code 13 when nothing is hovered and code 1, the left-click code, over a button.
  const int32_t enterCode = hovered < 0 ? 13 : 1;
  switch (m.message) {
    case Msg::KeyDown:
      if (m.key == vk::Return) return result(hovered, enterCode, 2);
      if (m.key == vk::Control && skipKeys && windowActive()) return advance();
      // Navigation is tried only when buttons exist, the pointer is not gliding and windowVisible
      // is not 2; otherwise the arrow is reported as a plain key press.
      if (isArrow(m.key) && !s.index.empty() && !gliding() && messageLayout().windowVisible != 2) {
        // A hovered button that claims this arrow in its keys receives it as a press instead of
        // losing the hover.
        if (hovered >= 0 && (s.records[static_cast<size_t>(hovered)].keys & arrowBit(m.key))) {
          return result(hovered, m.key, 2);
        }
        const ScreenGeometry& g = renderer().geometry;
        const int32_t chosen = navigate(m.key, hovered, px, py, g.gameWidth, g.gameHeight);
        if (chosen >= 0) {
          const ButtonRecord& r = s.records[static_cast<size_t>(chosen)];
          if (buttonLinks().glideTo) buttonLinks().glideTo(r.centreX(), r.centreY());
          // If a button was hovered, this poll reports leaving it (phase 0). If none was, the
          // chosen button becomes hovered silently, and the empty result lets pollEvent go on to
          // pending events.
          if (hovered >= 0) return result(hovered, m.key, 0);
          s.hovered = chosen;
          return EventResult{};
        }
      }
      return result(hovered, m.key, 2);
    case Msg::KeyUp:
      if (m.key == vk::Return) {
        clearHover();
        return result(hovered, enterCode, 3);
      }
      return result(hovered, m.key, 3);
    case Msg::SysKeyDown:
      if (m.key == vk::F10) return result(hovered, vk::F10, 2);
      break;
    case Msg::SysKeyUp:
      if (m.key == vk::F10) return result(hovered, vk::F10, 3);
      break;
    case Msg::LButtonDown:
      // Remembers the pressed button, so the release below counts only while the pointer is still
      // over that same one.
      s.pressed = hovered;
      return result(hovered, 1, 2);
    case Msg::LButtonUp:
      if (hovered == s.pressed) {
        clearHover();
        return result(hovered, 1, 3);
      }
      break;
    case Msg::RButtonDown:
      return result(-1, 2, 2);
    case Msg::RButtonUp:
      // A right release while auto or skip is on only ends those modes and queues a mode event,
      // reaching no target. With skip on and auto off the value is (1*2+0)*16+1 = 33.
      if (modes.autoMode || modes.skipMode) {
        if (modes.modeEvent == 0) modes.modeEvent = (modes.skipMode * 2 + modes.autoMode) * 16 + 1;
        modes.autoMode = 0;
        modes.skipMode = 0;
        return EventResult{};
      }
      return result(-1, 2, 3);
    case Msg::MButtonDown:
      if (skipKeys) return advance();
      return result(hovered, 4, 2);
    case Msg::MButtonUp:
      return result(hovered, 4, 3);
    case Msg::MouseWheel: {
      // Deltas are summed until they reach one step (40 unless linked). With step 40, deltas of 24
      // and 24 sum to 48 and report phase 5 once, and the reset drops the extra 8.
      const int32_t step = buttonLinks().wheelStep ? buttonLinks().wheelStep() : 40;
      s.wheelSum += m.delta;
      if (s.wheelSum >= step) {
        s.wheelSum = 0;
        return result(hovered, 0, 5);
      }
      if (s.wheelSum <= -step) {
        s.wheelSum = 0;
        return result(hovered, 0, 4);
      }
      break;
    }
    case Msg::DropFiles: {
      EventResult r = result(kEventDrop, kEventDrop, kEventDrop);
      r.text = m.text;
      return r;
    }
    default:
      break;
  }
  return EventResult{};
}

// Step 7: what is pending without a message, in order; none (target kEventNothing) when nothing.
EventResult pending(bool skipKeys) {
  ButtonState& s = buttonState();
  const ButtonLinks& l = buttonLinks();
  const ModeState& modes = modeState();
  int32_t id = 0;
  std::string text;
  // The order of checks matters: menu command, close request, aspect change, skip or jump advance,
  // full-screen change, held middle button, auto timer. During skip or a jump mode, a full-screen
  // change stays unreported until the advancing stops.
  if (l.takeMenuCommand && l.takeMenuCommand(id, text)) {
    EventResult r = result(kEventMenu, id, 0);
    r.text = std::move(text);
    return r;
  }
  if (const int32_t close = takeCloseRequest(); close != 0) {
    // Close requests use values from 1; the phase carries the value less one.
    return result(kEventClose, kEventClose, close - 1);
  }
  const int32_t aspect = l.aspectChanges ? l.aspectChanges() : 0;
  // The link returns a change counter, and comparing it with the last seen value reports changes
  // once, however many happened between polls.
  if (aspect != s.aspectChangesSeen) {
    s.aspectChangesSeen = aspect;
    return result(kEventAspect, kEventAspect, settings().ScreenAspect);
  }
  if (modes.skipMode || interp().jumpMode != JumpMode::Off) return advance();
  const int32_t full = l.fullScreenChanges ? l.fullScreenChanges() : 0;
  if (full != s.fullScreenChangesSeen) {
    s.fullScreenChangesSeen = full;
    return result(kEventFullScreen, kEventFullScreen, settings().FullScreen);
  }
  if (skipKeys && windowActive() && windowSystem().keys().isDown(vk::MButton)) return advance();
  // Auto fires only on even poll counts, once the deadline is reached; the signed difference keeps
  // the comparison right across a wrap of the millisecond counter.
  if (modes.autoMode && modes.autoDeadline != 0 && (s.polls & 1) == 0 &&
      static_cast<int32_t>(timeGetTime() - modes.autoDeadline) >= 0) {
    return result(kEventAuto, kEventAuto, 3);
  }
  return EventResult{};
}

// The skip-held bookkeeping of a result: a reported release or advance copies skip into it, the
// control key's release and the auto advance clear it.
void noteSkipHeld(const EventResult& r, const WindowMessage& m) {
  ModeState& modes = modeState();
  // The auto result is tested first because it also has phase 3 and would otherwise copy skip into
  // the flag.
  if (r.target == kEventAuto) {
    modes.skipHeld = false;
  } else if (m.message == Msg::KeyUp && m.key == vk::Control) {
    modes.skipHeld = false;
  } else if (r.phase == 3 && r.target != kEventNothing) {
    modes.skipHeld = modes.skipMode != 0;
  }
}

// The pause while the window is inactive: only the pump runs, 1 ms at a time, until the window
// is active again, the exit flag is set or a close is requested.
void pauseWhileInactive() {
  const ButtonLinks& l = buttonLinks();
  if (!l.windowPaused) return;
  // Leaves early when the pump returns 2 or a close is requested, so pollEvent's own checks can
  // handle them.
  while (l.windowPaused() && interp().exitFlag == 0) {
    WindowMessage m;
    if (pumpStep(m) == 2) return;
    if (l.closeRequest && l.closeRequest() != 0) return;
    clock().sleep(1);
  }
}

}  // namespace

EventResult pollEvent(bool skipKeys) {
  ButtonState& s = buttonState();
  ModeState& modes = modeState();
  // Counted on every call, before anything else, so the auto test in pending sees a new parity
  // each time.
  ++s.polls;
  pauseWhileInactive();
  if (interp().exitFlag != 0) return EventResult{};

  // The pointer and the hover test (skipped while the pointer glides).
  int32_t hit = -1;
  WindowPoint p{-100000, -100000};
  // While the pointer glides the hit test is skipped and hit stays -1, so a hovered button is
  // released below.
  if (windowActive() && !gliding()) {
    p = pointer();
    if (buttonLinks().checkCursorHiding) buttonLinks().checkCursorHiding();
    hit = hitButton(p.x, p.y);
    if (hit >= 0) {
      // Moving straight from one button to another takes two polls: this one reports leaving the
      // old button, and the next reports entering the new one and shows its tooltip.
      if (s.hovered >= 0 && s.hovered != hit) {
        const int32_t left = s.hovered;
        clearHover();
        return result(left, 0, 0);
      }
      if (s.hovered < 0) {
        s.hovered = hit;
        showButtonTooltip(hit);
        return result(hit, 0, 1);
      }
    }
  } else {
    p = pointer();
  }
  if (hit < 0 && s.hovered >= 0) {
    const int32_t left = s.hovered;
    clearHover();
    return result(left, 0, 0);
  }

  // A mode change waiting to be reported: what ended (code / 16) and the new mode - 1.
  if (modes.modeEvent != 0) {
    const int32_t code = modes.modeEvent;
    modes.modeEvent = 0;
    // Decodes the value built in dispatch: 33 gives code 33 / 16 = 2 and phase (33 & 7) - 1 = 0.
    return result(kEventMode, code / 16, (code & 7) - 1);
  }

  WindowMessage m;
  const int32_t taken = pumpStep(m);
  // pumpStep returns 2 to stop with nothing and 1 when a message was taken; any other value leaves
  // r empty, so only pending events can be reported.
  if (taken == 2) return EventResult{};
  EventResult r;
  if (taken == 1) r = dispatch(m, skipKeys, p.x, p.y);
  if (r.target == kEventNothing && r.code == kEventNothing) r = pending(skipKeys);
  // Runs even when no message was taken, with m still default-constructed.
  noteSkipHeld(r, m);
  return r;
}

}  // namespace tsumugi
