// SDL events to the neutral message record: keys to Windows virtual-key codes, pointer positions
// to client coordinates, window events to the Windows messages they stand for.
#include <cstdio>

#include "core/convert/convert.h"
#include "platform/sdl/sdl_window.h"

namespace tsumugi {

namespace {

// One row of the position table: an SDL scancode and the virtual-key code it gives.
// virtualKeyFromSdl scans the rows in order and stops at the first match, so a scancode listed
// twice would only ever use its earlier row. Several scancodes can share one code, as the three
// Return keys do, or backslash, non-US hash and the yen key all giving vk::Oem5.
struct ScancodeKey {
  SDL_Scancode scancode;
  int32_t code;
};

// Keys by position. Letters and digits come from the layout's key code instead (Windows' letter
// codes follow the layout).
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_RETURN, vk::Return},
    {SDL_SCANCODE_KP_ENTER, vk::Return},
    {SDL_SCANCODE_RETURN2, vk::Return},
    {SDL_SCANCODE_ESCAPE, vk::Escape},
    {SDL_SCANCODE_BACKSPACE, vk::Back},
    {SDL_SCANCODE_TAB, vk::Tab},
    {SDL_SCANCODE_SPACE, vk::Space},
    {SDL_SCANCODE_MINUS, vk::OemMinus},
    {SDL_SCANCODE_EQUALS, vk::OemPlus},
    {SDL_SCANCODE_LEFTBRACKET, vk::Oem4},
    {SDL_SCANCODE_RIGHTBRACKET, vk::Oem6},
    {SDL_SCANCODE_BACKSLASH, vk::Oem5},
    {SDL_SCANCODE_NONUSHASH, vk::Oem5},
    {SDL_SCANCODE_SEMICOLON, vk::Oem1},
    {SDL_SCANCODE_APOSTROPHE, vk::Oem7},
    {SDL_SCANCODE_GRAVE, vk::Oem3},
    {SDL_SCANCODE_COMMA, vk::OemComma},
    {SDL_SCANCODE_PERIOD, vk::OemPeriod},
    {SDL_SCANCODE_SLASH, vk::Oem2},
    {SDL_SCANCODE_NONUSBACKSLASH, vk::Oem102},
    {SDL_SCANCODE_INTERNATIONAL1, vk::Oem102},  // the "ro" key of Japanese keyboards
    {SDL_SCANCODE_INTERNATIONAL3, vk::Oem5},    // the yen key
    {SDL_SCANCODE_CAPSLOCK, vk::Capital},
    {SDL_SCANCODE_PRINTSCREEN, vk::Snapshot},
    {SDL_SCANCODE_SCROLLLOCK, vk::Scroll},
    {SDL_SCANCODE_PAUSE, vk::Pause},
    {SDL_SCANCODE_INSERT, vk::Insert},
    {SDL_SCANCODE_HOME, vk::Home},
    {SDL_SCANCODE_PAGEUP, vk::Prior},
    {SDL_SCANCODE_DELETE, vk::Delete},
    {SDL_SCANCODE_END, vk::End},
    {SDL_SCANCODE_PAGEDOWN, vk::Next},
    {SDL_SCANCODE_RIGHT, vk::Right},
    {SDL_SCANCODE_LEFT, vk::Left},
    {SDL_SCANCODE_DOWN, vk::Down},
    {SDL_SCANCODE_UP, vk::Up},
    {SDL_SCANCODE_NUMLOCKCLEAR, vk::NumLock},
    {SDL_SCANCODE_KP_DIVIDE, vk::Divide},
    {SDL_SCANCODE_KP_MULTIPLY, vk::Multiply},
    {SDL_SCANCODE_KP_MINUS, vk::Subtract},
    {SDL_SCANCODE_KP_PLUS, vk::Add},
    {SDL_SCANCODE_KP_PERIOD, vk::Decimal},
    {SDL_SCANCODE_APPLICATION, vk::Apps},
    {SDL_SCANCODE_LCTRL, vk::LControl},
    {SDL_SCANCODE_LSHIFT, vk::LShift},
    {SDL_SCANCODE_LALT, vk::LMenu},
    {SDL_SCANCODE_LGUI, vk::LWin},
    {SDL_SCANCODE_RCTRL, vk::RControl},
    {SDL_SCANCODE_RSHIFT, vk::RShift},
    {SDL_SCANCODE_RALT, vk::RMenu},
    {SDL_SCANCODE_RGUI, vk::RWin},
};

// Sets out to the down or up message of the left, right or middle button and returns 1. Any other
// button returns 0 and leaves out as it was, and translateSdlEvent then drops the event.
int32_t buttonMessage(uint8_t button, bool down, Msg& out) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      out = down ? Msg::LButtonDown : Msg::LButtonUp;
      return 1;
    case SDL_BUTTON_RIGHT:
      out = down ? Msg::RButtonDown : Msg::RButtonUp;
      return 1;
    case SDL_BUTTON_MIDDLE:
      out = down ? Msg::MButtonDown : Msg::MButtonUp;
      return 1;
    default:
      return 0;  // extra buttons: Windows sends messages the engine does not read
  }
}

// The edge a size change dragged, from the outer rectangles before and after.
int32_t sizingEdge(const WindowRect& before, const WindowRect& after) {
  // An edge counts as dragged when its coordinate changed. Right and bottom are only checked when
  // the opposite edge held still, because a move shifts both sides of a pair. Example: before
  // {100,100,500,400}, after {80,100,500,400} gives left only, so kEdgeLeft.
  const bool left = after.left != before.left;
  const bool top = after.top != before.top;
  const bool right = !left && after.right != before.right;
  const bool bottom = !top && after.bottom != before.bottom;
  if (top && left) return kEdgeTopLeft;
  if (top && right) return kEdgeTopRight;
  if (bottom && left) return kEdgeBottomLeft;
  if (top) return kEdgeTop;
  if (left) return kEdgeLeft;
  // A change of both bottom and right, or no change at all, falls through to kEdgeBottomRight.
  if (bottom && !right) return kEdgeBottom;
  if (right && !bottom) return kEdgeRight;
  return kEdgeBottomRight;
}

// Whether Shift-JIS can spell every character of a UTF-8 name (nothing past U+FFFF, nothing
// without a CP932 form).
bool sjisSpells(std::string_view utf8) {
  // A byte of 0xF0 or above leads a four-byte UTF-8 sequence, which is a code point past U+FFFF.
  // Such a name is refused here, before it becomes surrogate pairs in the UTF-16 pass.
  for (const char c : utf8) {
    if (static_cast<uint8_t>(c) >= 0xF0) return false;
  }
  // Each UTF-16 unit must map to a nonzero CP932 code; a zero result is taken to mean the
  // character has no Shift-JIS form.
  for (const char16_t unit : utf8ToUtf16(utf8)) {
    if (unicodeToCp932(unit) == 0) return false;
  }
  return true;
}

}  // namespace

// Builds the outer rectangle from the client origin (x, y) and the client size (w, h). The border
// is added on the left, right and bottom, and the border plus the caption is added above. Example:
// border 4, caption 20, client at (100,50) sized 640x480 gives {96, 26, 744, 534}.
WindowRect outerOf(const SdlTranslation& t, int32_t x, int32_t y, int32_t w, int32_t h) {
  const FrameMetrics& f = t.frame;
  const int32_t top = f.borderHeight + f.captionHeight;
  return {x - f.borderWidth, y - top, x + w + f.borderWidth, y + h + f.borderHeight};
}

// Letters and digits are taken from the layout's key code first, then from the scancode ranges,
// then from kScancodeKeys. The result is 0 when nothing matches. sided receives the code as found,
// and the return value is that code passed through genericKey.
int32_t virtualKeyFromSdl(SDL_Keycode key, SDL_Scancode scancode, int32_t& sided) {
  int32_t code = 0;
  if (key >= SDLK_a && key <= SDLK_z) {
    code = 'A' + (key - SDLK_a);
  } else if (key >= SDLK_0 && key <= SDLK_9) {
    code = '0' + (key - SDLK_0);
  } else if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    code = 'A' + (scancode - SDL_SCANCODE_A);  // a layout whose letters SDL has no code for
  } else if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    // SDL numbers the scancodes 1 to 9 in a row and puts 0 after 9, so 0 is handled on its own.
    // The keypad keys below follow the same pattern.
    code = '1' + (scancode - SDL_SCANCODE_1);
  } else if (scancode == SDL_SCANCODE_0) {
    code = '0';
  } else if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    // F13 to F24 do not follow F12 in SDL's scancode order, so they start again at vk::F1 + 12.
    // Example: F15 gives vk::F1 + 14.
    code = vk::F1 + (scancode - SDL_SCANCODE_F1);
  } else if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
    code = vk::F1 + 12 + (scancode - SDL_SCANCODE_F13);
  } else if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    // Example: KP_5 gives vk::Numpad0 + 5.
    code = vk::Numpad0 + 1 + (scancode - SDL_SCANCODE_KP_1);
  } else if (scancode == SDL_SCANCODE_KP_0) {
    code = vk::Numpad0;
  } else {
    // A scancode missing from the table leaves code at 0, which the caller treats as a key to
    // ignore.
    for (const ScancodeKey& k : kScancodeKeys) {
      if (k.scancode == scancode) {
        code = k.code;
        break;
      }
    }
  }
  sided = code;
  return genericKey(code);
}

// Returns true when out holds a message for the pump; false drops the event. out is reset at each
// call, and sided stays -1 unless a key event sets it.
bool translateSdlEvent(const SDL_Event& e, SdlTranslation& t, const KeyState& keys,
                       WindowMessage& out, int32_t& sided) {
  out = WindowMessage{};
  sided = -1;
  // The move flag is read and cleared at every call, so it survives only while events keep
  // arriving as window moves. This lets the size change that follows a run of moves see the
  // rectangle from before the run.
  const bool moveOpen = t.moveOpen;
  t.moveOpen = false;
  switch (e.type) {
    case SDL_QUIT:
      out.message = Msg::Quit;
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Key events for another window, or while the overlay holds the keyboard, are dropped, and
      // so are keys that map to code 0.
      if (e.key.windowID != t.windowId || t.overlayHasKeyboard) return false;
      const int32_t code = virtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode, sided);
      if (code == 0) return false;
      const bool down = e.type == SDL_KEYDOWN;
      // keyMessage is given the current Alt (vk::Menu) and Control state from keys, together with
      // the generic code.
      out.message = keyMessage(code, down, keys.isDown(vk::Menu), keys.isDown(vk::Control));
      out.key = code;
      return true;
    }
    case SDL_MOUSEMOTION:
      if (e.motion.windowID != t.windowId || t.overlayHasMouse) return false;
      out.message = Msg::MouseMove;
      out.x = e.motion.x;
      // Subtracting the strip height turns window coordinates into client coordinates. Example:
      // with a 20-pixel strip, y 25 becomes 5, and a point on the strip itself gets a negative y.
      out.y = e.motion.y - t.stripHeight;
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.windowID != t.windowId || t.overlayHasMouse) return false;
      if (!buttonMessage(e.button.button, e.type == SDL_MOUSEBUTTONDOWN, out.message)) return false;
      out.x = e.button.x;
      out.y = e.button.y - t.stripHeight;
      return true;
    case SDL_MOUSEWHEEL: {
      // Events with no vertical movement are dropped, which includes horizontal-only wheel turns.
      if (e.wheel.windowID != t.windowId || t.overlayHasMouse || e.wheel.y == 0) return false;
      int32_t x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      out.message = Msg::MouseWheel;
      // Flipped scrolling is negated back, and each notch counts as 120 units. Example: y 2 with a
      // flipped direction gives a delta of -240.
      const int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      out.delta = notches * 120;
      out.x = x;
      out.y = y - t.stripHeight;
      return true;
    }
    case SDL_DROPFILE:
      // A drop with no file name is dropped.
      if (e.drop.file == nullptr) return false;
      if (!sjisSpells(e.drop.file)) {
        // Passed on it would name another file: reported here and dropped.
        std::fprintf(stderr, "dropped file ignored: Shift-JIS cannot spell its name: %s\n",
                     e.drop.file);
        return false;
      }
      out.message = Msg::DropFiles;
      // The name passed on is the Shift-JIS spelling that sjisSpells just confirmed exists.
      out.text = utf8ToSjis(e.drop.file);
      return true;
    // Display events are not tied to a window, so there is no window id check here.
    case SDL_DISPLAYEVENT:
      out.message = Msg::DisplayChange;
      return true;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != t.windowId) return false;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          out.message = Msg::Close;
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
          out.message = Msg::Activate;
          out.id = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1 : 0;
          return true;
        case SDL_WINDOWEVENT_MINIMIZED:
          out.message = Msg::Size;
          out.id = kSizeMinimised;
          return true;
        case SDL_WINDOWEVENT_MAXIMIZED:
          out.message = Msg::Size;
          out.id = kSizeMaximised;
          return true;
        case SDL_WINDOWEVENT_RESTORED:
          out.message = Msg::Size;
          out.id = kSizeRestored;
          return true;
        case SDL_WINDOWEVENT_EXPOSED:
          out.message = Msg::Paint;
          return true;
        case SDL_WINDOWEVENT_MOVED: {
          // SDL gives the new client position in data1 and data2. The client size is recovered
          // from the stored outer rectangle minus the frame, so outerOf rebuilds the same size at
          // the new place.
          const WindowRect moved =
              outerOf(t, e.window.data1, e.window.data2, t.outer.width() - 2 * t.frame.borderWidth,
                      t.outer.height() - t.frame.borderHeight * 2 - t.frame.captionHeight);
          // A move that lands where the window already is produces no message.
          if (moved == t.outer) return false;
          // The first move of a run records the rectangle from before it. Later moves in the same
          // run keep that first record.
          t.beforeMove = moveOpen ? t.beforeMove : t.outer;
          t.moveOpen = true;
          t.outer = moved;
          out.message = Msg::Move;
          out.rect = moved;
          return true;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          // SDL reports the new client size after the fact; the left and top edges show in the
          // window's position.
          const int32_t clientLeft = t.outer.left + t.frame.borderWidth;
          // The client's left and top come from the current outer rectangle, and the new size
          // comes from data1 and data2.
          const int32_t clientTop = t.outer.top + t.frame.borderHeight + t.frame.captionHeight;
          WindowRect sized = outerOf(t, clientLeft, clientTop, e.window.data1, e.window.data2);
          if (sized == t.outer) return false;
          out.message = Msg::Sizing;
          // Against the rectangle from before the move run, a left-edge drag (reported by SDL as a
          // move, then a size change) still shows left changed, giving kEdgeLeft. Compared with
          // t.outer, which the move already shifted, it would look like a right-edge drag.
          out.id = sizingEdge(moveOpen ? t.beforeMove : t.outer, sized);
          out.rect = sized;
          // t.outer is updated only after the edge is worked out, because sizingEdge may have
          // compared against it.
          t.outer = sized;
          return true;
        }
        default:
          return false;
      }
    default:
      return false;
  }
}

}  // namespace tsumugi
