// The window layer: key names and states, SDL events as the neutral message record, the headless
// window fed by an input script over virtual time, and the one-copy lock.
#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "platform/clock.h"
#include "platform/headless_window.h"
#include "platform/input_script.h"
#include "platform/sdl/sdl_window.h"
#include "platform/single_instance.h"

namespace tsumugi {
namespace {

// Builds a message with only its kind, key and id set; everything else keeps WindowMessage's
// defaults. For Activate the tests use id as the focus flag, so id 0 is a deactivation.
WindowMessage message(Msg kind, int32_t key = 0, int32_t id = 0) {
  WindowMessage m;
  m.message = kind;
  m.key = key;
  m.id = id;
  return m;
}

// [keys] -----------------------------------------------------------------------------------------

TEST(VirtualKeys, NamesAndCodes) {
  // Names match without regard to case ("escape", "SPACE", "f12") and decimal codes are taken as
  // they are up to 255. Letters and digits give their upper-case ASCII codes, and F keys run on
  // from F1 = 0x70, so F12 = 0x70 + 11 = 0x7B and F24 = 0x87. Anything past F24, an empty name, a
  // number of 256 or more, or an unknown word gives -1.
  const std::pair<const char*, int32_t> cases[] = {
      {"Enter", 0x0D}, {"escape", 0x1B}, {"SPACE", 0x20}, {"a", 0x41},   {"Z", 0x5A},
      {"0", 0x30},     {"9", 0x39},      {"F1", 0x70},    {"f12", 0x7B}, {"F24", 0x87},
      {"Left", 0x25},  {"Down", 0x28},   {"alt", 0x12},   {"13", 13},    {"255", 255},
      {"F25", -1},     {"", -1},         {"256", -1},     {"bogus", -1}, {"1234", -1},
  };
  // The name is streamed into each check so that a failing case says which entry it was.
  for (const auto& [name, code] : cases) EXPECT_EQ(virtualKeyFromName(name), code) << name;
}

// The generic Shift code stays down while either side is held. A deactivation forgets every held
// key and button, however it was pressed.
TEST(VirtualKeys, KeyStateKnowsSidesAndForgetsOnDeactivation) {
  KeyState keys;
  const WindowMessage down = message(Msg::KeyDown, vk::Shift);
  // note takes the sided code separately from the message's generic key, so pressing the right
  // Shift marks Shift and RShift but not LShift.
  keys.note(down, vk::RShift);
  EXPECT_TRUE(keys.isDown(vk::Shift));
  EXPECT_TRUE(keys.isDown(vk::RShift));
  EXPECT_FALSE(keys.isDown(vk::LShift));
  keys.note(down, vk::LShift);
  const WindowMessage up = message(Msg::KeyUp, vk::Shift);
  keys.note(up, vk::RShift);
  EXPECT_TRUE(keys.isDown(vk::Shift)) << "the left one is still down";
  keys.note(up, vk::LShift);
  EXPECT_FALSE(keys.isDown(vk::Shift));

  // Mouse buttons are kept as virtual keys (LButton), and SysKeyDown counts as a press just as
  // KeyDown does.
  keys.note(message(Msg::LButtonDown));
  keys.note(message(Msg::SysKeyDown, 'X'));
  EXPECT_TRUE(keys.isDown(vk::LButton));
  EXPECT_TRUE(keys.isDown('X'));
  // An Activate with id 0 is a focus loss, and it clears both the mouse button and the system key
  // noted above.
  keys.note(message(Msg::Activate, 0, 0));
  EXPECT_FALSE(keys.isDown(vk::LButton));
  EXPECT_FALSE(keys.isDown('X'));
  // Codes outside 0..255 read as up rather than failing.
  EXPECT_FALSE(keys.isDown(-1));
  EXPECT_FALSE(keys.isDown(256));
}

// The arguments after the key are down, Alt and Ctrl, as the inline comments show. Alt without
// Ctrl makes a key a system message, and Ctrl together with Alt makes it an ordinary one again.
// The Menu keys and F10 give system messages here even when the Alt flag is false, for both press
// and release. A plain letter released with no modifiers is KeyUp.
TEST(VirtualKeys, SystemKeyMessages) {
  EXPECT_EQ(keyMessage(vk::Return, true, false, false), Msg::KeyDown);
  EXPECT_EQ(keyMessage(vk::Return, true, true, false), Msg::SysKeyDown);  // Alt+Enter
  EXPECT_EQ(keyMessage(vk::Return, true, true, true), Msg::KeyDown);      // Ctrl+Alt+Enter
  EXPECT_EQ(keyMessage(vk::Menu, true, false, false), Msg::SysKeyDown);
  EXPECT_EQ(keyMessage(vk::LMenu, false, true, false), Msg::SysKeyUp);
  EXPECT_EQ(keyMessage(vk::F10, true, false, false), Msg::SysKeyDown);
  EXPECT_EQ(keyMessage(vk::F10, false, false, false), Msg::SysKeyUp);
  EXPECT_EQ(keyMessage('A', false, false, false), Msg::KeyUp);
}

// [SDL events] -----------------------------------------------------------------------------------

TEST(SdlEvents, KeysBecomeWindowsCodes) {
  // key is the layout's keycode and scancode the physical position. code is the generic virtual
  // key expected, and sided is the left/right-specific code, which equals code for keys that have
  // no sides.
  struct Case {
    SDL_Keycode key;
    SDL_Scancode scancode;
    int32_t code;
    int32_t sided;
  };
  // Letters come from the keycode, so a layout that puts Q on the A position gives 'Q'. Keypad
  // Enter folds onto Return, keypad digits become Numpad0 + digit, and F13 continues the F-key run
  // at 0x7C. With an unknown keycode the scancode still decides: INTERNATIONAL3 gives Oem5, and
  // MUTE gives 0, meaning no key.
  const Case cases[] = {
      {SDLK_a, SDL_SCANCODE_A, 'A', 'A'},
      {SDLK_q, SDL_SCANCODE_A, 'Q', 'Q'},  // the layout's letter, not the position
      {SDLK_7, SDL_SCANCODE_7, '7', '7'},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, vk::Return, vk::Return},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, vk::Return, vk::Return},
      {SDLK_F10, SDL_SCANCODE_F10, vk::F10, vk::F10},
      {SDLK_F13, SDL_SCANCODE_F13, 0x7C, 0x7C},
      {SDLK_KP_0, SDL_SCANCODE_KP_0, vk::Numpad0, vk::Numpad0},
      {SDLK_KP_5, SDL_SCANCODE_KP_5, vk::Numpad0 + 5, vk::Numpad0 + 5},
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, vk::Shift, vk::LShift},
      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, vk::Control, vk::RControl},
      {SDLK_RALT, SDL_SCANCODE_RALT, vk::Menu, vk::RMenu},
      {SDLK_UP, SDL_SCANCODE_UP, vk::Up, vk::Up},
      {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, vk::Next, vk::Next},
      {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, vk::Oem1, vk::Oem1},
      {SDLK_UNKNOWN, SDL_SCANCODE_INTERNATIONAL3, vk::Oem5, vk::Oem5},
      {SDLK_UNKNOWN, SDL_SCANCODE_MUTE, 0, 0},
  };
  for (const Case& c : cases) {
    // sided starts at -1, so a call that never wrote it would fail the comparison; even the MUTE
    // case must write 0.
    int32_t sided = -1;
    EXPECT_EQ(virtualKeyFromSdl(c.key, c.scancode, sided), c.code) << c.key;
    EXPECT_EQ(sided, c.sided) << c.key;
  }
}

// Fixture around translateSdlEvent. t holds the main window's id, frame metrics, outer rectangle
// and overlay flags, and keys is the held-key state the translation reads to decide on system
// keys. out receives the message, and sided receives the left/right code of the last key.
class SdlTranslationTest : public ::testing::Test {
 protected:
  SdlTranslationTest() {
    // Events whose window id is not 7 yield no message, as the close on window 9 and the wheel on
    // window 8 show.
    t.windowId = 7;
    // With these metrics the outer rectangle is left, top, right, bottom of the client widened:
    // 100 − 4 = 96, 200 − 4 − 19 = 177, 100 + 640 + 4 = 744, 200 + 480 + 4 = 684.
    t.frame = FrameMetrics{4, 4, 19, 20};
    // Client 640 x 480 at (100, 200): the outer rectangle around it.
    t.outer = {96, 177, 744, 684};
  }
  // A false result means the event gives the engine nothing; out and sided are only checked after
  // a true one.
  bool translate(const SDL_Event& e) { return translateSdlEvent(e, t, keys, out, sided); }
  // Defaults to window 7, the fixture's own window. data1 and data2 carry the new client position
  // for MOVED and the new client size for SIZE_CHANGED.
  static SDL_Event window(uint8_t event, int32_t a = 0, int32_t b = 0, uint32_t id = 7) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = event;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
  }
  // Only the keycode and scancode are set and no modifier state is, so whether Alt is held can
  // only come from keys.
  static SDL_Event key(uint32_t type, SDL_Keycode sym, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = 7;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    return e;
  }

  SdlTranslation t;
  KeyState keys;
  WindowMessage out;
  int32_t sided = -1;
};

// Left Alt on its own is a SysKeyDown with the generic Menu code and LMenu as its sided code. Once
// Alt is noted as held, Return is a system key too; after keys.clear() Return's release is a plain
// KeyUp.
TEST_F(SdlTranslationTest, KeysWithAltAreSystemKeys) {
  ASSERT_TRUE(translate(key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT)));
  EXPECT_EQ(out.message, Msg::SysKeyDown);
  EXPECT_EQ(out.key, vk::Menu);
  EXPECT_EQ(sided, vk::LMenu);
  // The test notes the message into keys itself, which is what lets the following Return see Alt
  // held.
  keys.note(out, sided);
  ASSERT_TRUE(translate(key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN)));
  EXPECT_EQ(out.message, Msg::SysKeyDown);
  EXPECT_EQ(out.key, vk::Return);
  keys.clear();
  ASSERT_TRUE(translate(key(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN)));
  EXPECT_EQ(out.message, Msg::KeyUp);
  // A key that maps to 0 produces no message at all.
  EXPECT_FALSE(translate(key(SDL_KEYDOWN, SDLK_UNKNOWN, SDL_SCANCODE_MUTE)));
  t.overlayHasKeyboard = true;  // typing into the find dialog
  // While an overlay owns the keyboard, even a known letter yields no message.
  EXPECT_FALSE(translate(key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A)));
}

TEST_F(SdlTranslationTest, PointerMessagesAreInClientCoordinatesBelowTheStrip) {
  // Pointer y is the window y minus the strip height: 25 − 20 = 5 and 40 − 20 = 20. x is passed on
  // unchanged.
  t.stripHeight = 20;
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = 7;
  e.motion.x = 30;
  e.motion.y = 25;
  ASSERT_TRUE(translate(e));
  EXPECT_EQ(out.message, Msg::MouseMove);
  EXPECT_EQ(out.x, 30);
  EXPECT_EQ(out.y, 5);

  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = 7;
  e.button.button = SDL_BUTTON_MIDDLE;
  e.button.x = 1;
  e.button.y = 40;
  ASSERT_TRUE(translate(e));
  EXPECT_EQ(out.message, Msg::MButtonDown);
  EXPECT_EQ(out.y, 20);
  // Only the type and button change, so the release keeps the press's coordinates.
  e.type = SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_RIGHT;
  ASSERT_TRUE(translate(e));
  EXPECT_EQ(out.message, Msg::RButtonUp);
  e.button.button = SDL_BUTTON_X1;  // no message the engine reads
  EXPECT_FALSE(translate(e));

  e = SDL_Event{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = 7;
  // A notch is worth 120: y = 2 gives 240, and the flipped direction negates it to −240.
  e.wheel.y = 2;
  ASSERT_TRUE(translate(e));
  EXPECT_EQ(out.message, Msg::MouseWheel);
  EXPECT_EQ(out.delta, 240);
  e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  ASSERT_TRUE(translate(e));
  EXPECT_EQ(out.delta, -240);
  e.wheel.y = 0;  // sideways only
  EXPECT_FALSE(translate(e));

  e.wheel.y = 1;
  t.overlayHasMouse = true;  // over the menu bar
  EXPECT_FALSE(translate(e));
  e.wheel.windowID = 8;  // another window
  t.overlayHasMouse = false;
  EXPECT_FALSE(translate(e));
}

// Activate carries 1 for focus gained and 0 for focus lost, and Size carries the minimised,
// maximised or restored constant in id. Close and Paint leave id at 0.
TEST_F(SdlTranslationTest, WindowEvents) {
  const std::pair<uint8_t, std::pair<Msg, int32_t>> cases[] = {
      {SDL_WINDOWEVENT_CLOSE, {Msg::Close, 0}},
      {SDL_WINDOWEVENT_FOCUS_GAINED, {Msg::Activate, 1}},
      {SDL_WINDOWEVENT_FOCUS_LOST, {Msg::Activate, 0}},
      {SDL_WINDOWEVENT_MINIMIZED, {Msg::Size, kSizeMinimised}},
      {SDL_WINDOWEVENT_MAXIMIZED, {Msg::Size, kSizeMaximised}},
      {SDL_WINDOWEVENT_RESTORED, {Msg::Size, kSizeRestored}},
      {SDL_WINDOWEVENT_EXPOSED, {Msg::Paint, 0}},
  };
  for (const auto& [event, expected] : cases) {
    ASSERT_TRUE(translate(window(event))) << int(event);
    EXPECT_EQ(out.message, expected.first);
    EXPECT_EQ(out.id, expected.second);
  }
  EXPECT_FALSE(translate(window(SDL_WINDOWEVENT_CLOSE, 0, 0, 9)));  // not the main window
  // SDL_QUIT names no window and is still translated, to Quit.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_TRUE(translate(quit));
  EXPECT_EQ(out.message, Msg::Quit);
}

// Sizing reports the outer rectangle and which edge moved, worked out from the last known client
// position and size.
TEST_F(SdlTranslationTest, SizeChangesNameTheDraggedEdge) {
  // The right edge: the client grows, its position stays.
  ASSERT_TRUE(translate(window(SDL_WINDOWEVENT_SIZE_CHANGED, 700, 480)));
  EXPECT_EQ(out.message, Msg::Sizing);
  EXPECT_EQ(out.id, kEdgeRight);
  // Client width 640 → 700 moves only the right side, 744 → 804.
  EXPECT_EQ(out.rect, (WindowRect{96, 177, 804, 684}));
  // The left edge: SDL reports a move, then the size.
  ASSERT_TRUE(translate(window(SDL_WINDOWEVENT_MOVED, 50, 200)));
  // The move is passed on as Move, and its position is kept for the size change that comes right
  // after it.
  EXPECT_EQ(out.message, Msg::Move);
  ASSERT_TRUE(translate(window(SDL_WINDOWEVENT_SIZE_CHANGED, 750, 480)));
  EXPECT_EQ(out.id, kEdgeLeft);
  // Client x 100 → 50 moves the outer left side 96 → 46, while the right side stays at 50 + 750 +
  // 4 = 804.
  EXPECT_EQ(out.rect, (WindowRect{46, 177, 804, 684}));
  // The bottom-right corner after an unrelated event.
  translate(window(SDL_WINDOWEVENT_MOVED, 60, 200));
  translate(window(SDL_WINDOWEVENT_EXPOSED));
  ASSERT_TRUE(translate(window(SDL_WINDOWEVENT_SIZE_CHANGED, 760, 500)));
  // With EXPOSED between the move and the size change, the move is not taken as a left-edge drag,
  // and growth in both width and height names the bottom-right corner. Repeating a size already
  // reported then gives no message.
  EXPECT_EQ(out.id, kEdgeBottomRight);
  // The same size again is no message.
  EXPECT_FALSE(translate(window(SDL_WINDOWEVENT_SIZE_CHANGED, 760, 500)));
}

// SDL hands the path over in UTF-8, and out.text carries it converted to Shift-JIS.
TEST_F(SdlTranslationTest, DroppedFilesArriveAsShiftJis) {
  // A writable array, because drop.file is a non-const char pointer.
  char name[] = "/tmp/\xE7\xB5\xB5.png";  // "絵"
  SDL_Event e{};
  e.type = SDL_DROPFILE;
  e.drop.file = name;
  ASSERT_TRUE(translate(e));
  EXPECT_EQ(out.message, Msg::DropFiles);
  EXPECT_EQ(out.text, utf8ToSjis("/tmp/絵.png"));

  // Names Shift-JIS cannot spell are dropped, never passed on mangled.
  for (const char* unspellable : {"/tmp/\xED\x95\x9C.png", "/tmp/\xF0\x9F\x99\x82.png"}) {
    // A std::string copy supplies the non-const buffer that drop.file needs.
    std::string copy = unspellable;
    e.drop.file = copy.data();
    EXPECT_FALSE(translate(e)) << unspellable;
  }
}

// [input script] ---------------------------------------------------------------------------------

TEST(InputScriptActions, ParsesEveryInstruction) {
  // One instruction per line. A click with coordinates expands to Move, ButtonDown and ButtonUp,
  // while a bare click gives only the down and up. key gives KeyDown and KeyUp, and monitor fills
  // the script's monitor fields without adding an action, so these lines make 24 actions.
  InputScript s;
  std::string error;
  ASSERT_TRUE(
      parseInputScript("monitor 1280 1024 75\n"
                       "move 10 20\n"
                       "at 500 click 3 4 right\n"
                       "click\n"
                       "down middle\nup\n"
                       "wheel -2\n"
                       "key Enter\nkeydown Alt\nkeyup 18\n"
                       "drop pics/絵 1.png\n"
                       "close\nquit\nmenu 11\nsysmenu 2\nfind 探す 文字\n"
                       "focus\nblur\nminimise\nmaximise\nrestore\n",
                       s, error))
      << error;
  // The refresh rate is the optional third monitor argument.
  EXPECT_EQ(s.monitorWidth, 1280);
  EXPECT_EQ(s.monitorHeight, 1024);
  EXPECT_EQ(s.monitorRate, 75);
  using K = InputAction::Kind;
  // By index: 0 is move, 1–3 the timed click, 4–5 the bare click, 6–7 down/up, 8 wheel, 9–10 key
  // Enter, 11 keydown Alt, 12 keyup 18, 13 drop, 18 find.
  const std::vector<K> kinds{K::Move,     K::Move,       K::ButtonDown, K::ButtonUp, K::ButtonDown,
                             K::ButtonUp, K::ButtonDown, K::ButtonUp,   K::Wheel,    K::KeyDown,
                             K::KeyUp,    K::KeyDown,    K::KeyUp,      K::Drop,     K::Close,
                             K::Quit,     K::Menu,       K::SystemMenu, K::Find,     K::Focus,
                             K::Blur,     K::Minimise,   K::Maximise,   K::Restore};
  ASSERT_EQ(s.actions.size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(s.actions[i].kind, kinds[i]) << i;
  // "at" times the first action of its line; the rest follow at the next waits.
  EXPECT_FALSE(s.actions[0].timed);
  // The timed action is the Move that "at 500 click 3 4" expands into, and it carries the click's
  // coordinates.
  EXPECT_TRUE(s.actions[1].timed);
  // at is in milliseconds.
  EXPECT_EQ(s.actions[1].at, 500u);
  EXPECT_EQ(s.actions[1].x, 3);
  EXPECT_FALSE(s.actions[2].timed);
  // The click's button is carried on its press, actions[2], which is not timed itself.
  EXPECT_EQ(s.actions[2].button, InputAction::Button::Right);
  EXPECT_EQ(s.actions[6].button, InputAction::Button::Middle);
  EXPECT_EQ(s.actions[8].value, -2);
  EXPECT_EQ(s.actions[9].key, vk::Return);
  // A decimal key code is kept as written.
  EXPECT_EQ(s.actions[12].key, 18);
  // drop and find take the rest of the line as their text, inner spaces included, converted to
  // Shift-JIS.
  EXPECT_EQ(s.actions[13].text, utf8ToSjis("pics/絵 1.png"));
  EXPECT_EQ(s.actions[16].value, 11);
  EXPECT_EQ(s.actions[18].text, utf8ToSjis("探す 文字"));
}

TEST(InputScriptActions, RejectsMalformedLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"move 1\n", "line 1: move needs X Y"},
      {"move 1 2 3\n", "line 1: move needs X Y"},
      {"click 1\n", "line 1: click takes X Y and a button"},
      {"click 1 2 up\n", "line 1: click takes X Y and a button"},
      {"down sideways\n", "line 1: down takes left, right or middle"},
      {"wheel 0\n", "line 1: wheel needs a nonzero number of notches"},
      {"key Hyper\n", "line 1: key needs a key name or code"},
      {"drop\n", "line 1: drop needs a text"},
      {"menu x\n", "line 1: menu needs a command id"},
      {"close now\n", "line 1: close takes nothing"},
      {"at soon click\n", "line 1: at needs a time in milliseconds and an instruction"},
      {"at 5\n", "line 1: at needs a time in milliseconds and an instruction"},
      {"at 5 box ok\n", "line 1: box cannot be timed"},
      {"monitor 0 10\n",
       "line 1: monitor needs a width and a height (and a refresh rate), all positive"},
      {"\n# fine\njump 1 2\n", "line 3: unknown instruction \"jump\""},
  };
  for (const auto& [text, message] : cases) {
    // Each case parses into a fresh script and error string.
    InputScript s;
    std::string error;
    EXPECT_FALSE(parseInputScript(text, s, error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

// [headless window] ------------------------------------------------------------------------------

class HeadlessWindowTest : public ::testing::Test {
 protected:
  // The headless window takes its time from the clock installed here. clock_ dies with the
  // fixture, so TearDown unsets it first.
  void SetUp() override { setClock(&clock_); }
  void TearDown() override { setClock(nullptr); }

  // A parse failure is reported but is not fatal, and the script is returned as parsed.
  static InputScript script(const char* text) {
    InputScript s;
    std::string error;
    EXPECT_TRUE(parseInputScript(text, s, error)) << error;
    return s;
  }

  // Virtual time starts at 1000 ms, so times are read as offsets from 1000.
  VirtualClock clock_{1000};
};

// Untimed actions are ready as soon as the window exists, and "at 100" holds the click until 1000
// + 100. waitMessage(n) advances virtual time by at most n and stops early when an action falls
// due: 30 reaches 1030, then 500 stops at 1100. The expanded click (move, down, up) and the
// untimed key after it (down, up) all come out stamped 1100.
TEST_F(HeadlessWindowTest, ActionsComeInOrderAtTheirTimes) {
  HeadlessWindowSystem window(script("move 5 6\nat 100 click 7 8\nkey A\n"));
  WindowMessage m;
  EXPECT_FALSE(window.nextMessage(m)) << "nothing before the window exists";
  std::string error;
  // Nothing is delivered before create() succeeds.
  ASSERT_EQ(window.create("Game", error), CreateResult::Created);
  ASSERT_TRUE(window.nextMessage(m));
  EXPECT_EQ(m.message, Msg::MouseMove);
  EXPECT_EQ(m.x, 5);
  EXPECT_FALSE(window.nextMessage(m)) << "the click waits for 100 ms";
  window.waitMessage(30);
  EXPECT_EQ(clock_.now(), 1030u);
  window.waitMessage(500);  // wakes for the click
  EXPECT_EQ(clock_.now(), 1100u);
  const Msg expected[] = {Msg::MouseMove, Msg::LButtonDown, Msg::LButtonUp, Msg::KeyDown,
                          Msg::KeyUp};
  for (Msg msg : expected) {
    ASSERT_TRUE(window.nextMessage(m));
    EXPECT_EQ(m.message, msg);
    EXPECT_EQ(m.time, 1100u);
    if (msg == Msg::LButtonDown) {
      EXPECT_EQ(m.x, 7);
      EXPECT_EQ(m.y, 8);
      // keys() already reflects a message as soon as it has been taken out.
      EXPECT_TRUE(window.keys().isDown(vk::LButton));
    }
  }
  // m is left holding the final KeyUp, whose key is 'A'.
  EXPECT_EQ(m.key, 'A');
  EXPECT_FALSE(window.nextMessage(m));
  // With nothing pending, idle advances the clock by its whole argument: 1100 + 16 = 1116.
  window.idle(16);
  EXPECT_EQ(clock_.now(), 1116u);
}

TEST_F(HeadlessWindowTest, AltMakesSystemKeysAndThePointerFollowsTheWindow) {
  // keydown Alt gives SysKeyDown with Menu, Enter pressed and released under Alt gives SysKeyDown
  // and SysKeyUp, and keyup Alt gives SysKeyUp with Menu.
  HeadlessWindowSystem window(script("keydown Alt\nkey Enter\nkeyup Alt\nmove 10 10\n"));
  std::string error;
  window.create("Game", error);
  WindowPlacement p;
  p.outer = {100, 50, 748, 533};
  p.clientWidth = 640;
  p.clientHeight = 460;
  // Placing the window queues an Activate ahead of the scripted actions.
  window.place(p);
  WindowMessage m;
  ASSERT_TRUE(window.nextMessage(m));
  EXPECT_EQ(m.message, Msg::Activate) << "showing the window activates it";
  const Msg expected[] = {Msg::SysKeyDown, Msg::SysKeyDown, Msg::SysKeyUp, Msg::SysKeyUp};
  for (Msg msg : expected) {
    ASSERT_TRUE(window.nextMessage(m));
    EXPECT_EQ(m.message, msg);
  }
  EXPECT_EQ(m.key, vk::Menu);
  // After its system key-up, Menu no longer reads as held.
  EXPECT_FALSE(window.keys().isDown(vk::Menu));
  // This is the move to client (10, 10).
  ASSERT_TRUE(window.nextMessage(m));
  // Client (10, 10) inside a 4-pixel border under a 19-pixel caption.
  EXPECT_EQ(window.cursorPos(), (WindowPoint{100 + 4 + 10, 50 + 4 + 19 + 10}));
  // A strip menu bar 20 pixels tall pushes the client origin down: 50 + 4 + 19 + 20 = 93. The
  // client area starts at y 20 and ends at 20 + 460 = 480.
  window.setMenuBar({MenuEntry{}}, MenuBarMode::Strip);
  EXPECT_EQ(window.clientOrigin(), (WindowPoint{104, 93}));
  EXPECT_EQ(window.clientArea(), (WindowRect{0, 20, 640, 480}));
}

TEST_F(HeadlessWindowTest, AHeldKeyRepeatsUntilItsRelease) {
  // keydown Ctrl is held as the left Control, which starts the repeats.
  HeadlessWindowSystem window(script("keydown Ctrl\nat 600 keyup Ctrl\n"));
  std::string error;
  ASSERT_EQ(window.create("Game", error), CreateResult::Created);
  WindowMessage m;
  ASSERT_TRUE(window.nextMessage(m));
  EXPECT_EQ(m.message, Msg::KeyDown);
  // Waits wake for the repeats: 500 ms after the press, then every 33 ms.
  std::vector<uint32_t> times;
  for (int i = 0; i < 10; ++i) {
    // Each wait returns at the next repeat or at the scripted release, so each pass sees exactly
    // one message.
    window.waitMessage(1000);
    ASSERT_TRUE(window.nextMessage(m));
    if (m.message == Msg::KeyUp) break;
    EXPECT_EQ(m.message, Msg::KeyDown);
    EXPECT_EQ(m.key, vk::Control);
    EXPECT_TRUE(window.keys().isDown(vk::LControl));
    // Stored as offsets from the start at 1000.
    times.push_back(clock_.now() - 1000);
  }
  // 599 + 33 = 632 lies past 600, so the scripted keyup at 600 comes out instead of a fifth
  // repeat.
  EXPECT_EQ(times, (std::vector<uint32_t>{500, 533, 566, 599}));
  EXPECT_EQ(m.message, Msg::KeyUp);
  window.waitMessage(1000);
  EXPECT_FALSE(window.nextMessage(m)) << "released: no more repeats";
}

TEST_F(HeadlessWindowTest, FindResultsNeedAnOpenDialog) {
  // A find result reaches the engine only while a find dialog is open.
  HeadlessWindowSystem window(script("find one\nfind two\n"));
  std::string error;
  window.create("Game", error);
  WindowMessage m;
  EXPECT_FALSE(window.nextMessage(m)) << "no dialog: the first is lost";
  // Only results still pending when the dialog opens can reach it, so "two" arrives and "one" does
  // not.
  window.openFindDialog(79);
  ASSERT_TRUE(window.nextMessage(m));
  EXPECT_EQ(m.message, Msg::FindResult);
  EXPECT_EQ(m.text, "two");
}

// [one copy] -------------------------------------------------------------------------------------

TEST(InstanceLock, ASecondHolderIsRefusedAndRaisesTheFirst) {
  // The process id in the name keeps test runs in different processes from sharing one lock.
  const std::string name = "tsumugi test " + std::to_string(::getpid());
  InstanceLock first;
  InstanceLock second;
  std::string error;
  ASSERT_EQ(first.acquire(name, error), InstanceLock::Result::Acquired) << error;
  EXPECT_FALSE(first.raiseRequested());
  // A second holder of the same name is refused, and the holder is flagged to raise itself.
  EXPECT_EQ(second.acquire(name, error), InstanceLock::Result::HeldElsewhere);
  EXPECT_TRUE(first.raiseRequested());
  EXPECT_FALSE(first.raiseRequested()) << "one request, answered once";
  // heldElsewhere looks a name up without taking it, and a different name reads as free.
  EXPECT_TRUE(InstanceLock::heldElsewhere(name));
  EXPECT_FALSE(InstanceLock::heldElsewhere(name + " other"));
  // After release the name is free again, so second can now take it.
  first.release();
  EXPECT_FALSE(InstanceLock::heldElsewhere(name));
  EXPECT_EQ(second.acquire(name, error), InstanceLock::Result::Acquired);
  // A name longer than the socket address keeps its identity through its checksum.
  const std::string longName(300, 'x');
  // Two 300-character names that differ only in their last character both acquire, so the
  // shortening keeps them apart.
  InstanceLock a, b;
  ASSERT_EQ(a.acquire(longName, error), InstanceLock::Result::Acquired);
  EXPECT_EQ(b.acquire(longName + "y", error), InstanceLock::Result::Acquired);
}

}  // namespace
}  // namespace tsumugi
