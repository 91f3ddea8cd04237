// The buttons on a headless window and device: the rectangles the commands compute and the
// position commands move, the commands' reports, one table of polls (input messages over a fixed
// layout -> target, code, phase), step 7's order, the pause while inactive, navigation as a second
// table, the pointer glide on the virtual clock, and the tooltip requests.
#include "buttons/buttons.h"

#include <gtest/gtest.h>

#include <functional>

#include "persist/settings.h"
#include "shell/cursor.h"
#include "shell/display_geometry.h"
#include "shell/main_window.h"
#include "sprite/sprite_table.h"
#include "support/picture_files.h"
#include "support/render_fixture.h"
#include "text/message_window.h"

namespace tsumugi {
namespace {

using test::writePicture;

// The three values of one poll (target, code, phase), compared as a whole so each table row can
// give its expected result as a single literal.
struct Triple {
  int32_t target, code, phase;
  bool operator==(const Triple&) const = default;
};

// Lets gtest print a failing triple as "(target, code, phase)" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Triple& t) {
  return os << "(" << t.target << ", " << t.code << ", " << t.phase << ")";
}

// What a poll gives when nothing happened: 256 in all three fields, as SetUp and every "nothing"
// step below expect.
constexpr Triple kNothing{256, 256, 256};

// A 320 x 240 game on the headless render fixture. The pointer is moved in game coordinates,
// because the window shows the game 1:1.
class ButtonTest : public test::RenderFixture {
 protected:
  // The screen must exist before the first poll. That poll consumes the window's activation, so
  // each test starts from a quiet queue.
  void SetUp() override {
    RenderFixture::SetUp();
    ASSERT_TRUE(screen(320, 240));
    // The first poll takes the window's activation.
    ASSERT_EQ(poll(), kNothing);
  }

  // Fills only the message and its id, for messages that carry an id such as Msg::Size with
  // kSizeMinimised or Msg::Activate with 1. post below fills key and delta instead.
  void postMessage(Msg message, int32_t id = 0) {
    WindowMessage m;
    m.message = message;
    m.id = id;
    window.post(m);
  }

 public:
  // For the poll table's inputs.
  HeadlessWindowSystem& headless() { return window; }

 protected:
  // With skipKeys true, some inputs come back as the advance result (-1, 1, 3) instead of their
  // own press. The Ctrl, middle-button and skip-mode cases show this.
  Triple poll(bool skipKeys = false) {
    const EventResult r = pollEvent(skipKeys);
    return {r.target, r.code, r.phase};
  }
  // Moves the pointer to game position (x, y) (the game is shown 1:1 in the window).
  void pointAt(int32_t x, int32_t y) { window.movePointer(x, y); }
  void post(Msg message, int32_t key = 0, int32_t delta = 0) {
    WindowMessage m;
    m.message = message;
    m.key = key;
    m.delta = delta;
    window.post(m);
  }
  // Clears the boxes after reading them, so each row of a command table sees only the reports its
  // own command made.
  test::Strings takeReports() {
    test::Strings lines = reportLines();
    io.boxes.clear();
    return lines;
  }
  // The tests keep this reference and read it after later commands, so they see a record change in
  // place.
  const ButtonRecord& record(int32_t b) { return buttonState().records[static_cast<size_t>(b)]; }

  // The poll table's layout: buttons 3 and 4 on opaque sprites 10 and 11, button 5 with alpha
  // limit 128 on sprite 12 whose top-left 10 x 10 corner is transparent, buttons 8 and 9 on
  // overlapping sprites 21 and 20, and the plain rectangle 7.
  void buildLayout() {
    // An opaque 40 x 20 picture.
    writePicture("b.png", 40, 20, 0xFF336699);
    // Alpha 0 in the top-left 10 x 10 pixels and opaque everywhere else, so the alpha limit of
    // button 5 can be tested.
    writePicture("corner.png", 40, 20,
                 [](int32_t x, int32_t y) { return x < 10 && y < 10 ? 0x00FFFFFFu : 0xFFFFFFFFu; });
    // Each position is the sprite's centre, since the anchor starts at the centre. A 40 x 20
    // sprite at (100, 50) therefore covers x 80..120 and y 40..60. Sprites 20 and 21 both cover x
    // 230..270 and y 140..160.
    for (const auto& [sprite, x, y, file] :
         {std::tuple{10, 100, 50, "b.png"}, std::tuple{11, 100, 100, "b.png"},
          std::tuple{12, 200, 50, "corner.png"}, std::tuple{20, 250, 150, "b.png"},
          std::tuple{21, 250, 150, "b.png"}}) {
      run("sp", std::to_string(sprite) + ",\"" + file + "\",0,0");
      run("sp_xy", std::to_string(sprite) + "," + std::to_string(x) + "," + std::to_string(y));
    }
    // Commits the sprite commands before any button is set on the sprites.
    run("draw3", "");
    run("setBtn", "3,10,0");
    run("setBtn", "4,11,0");
    run("setBtn", "5,12,128");
    run("setBtn", "8,21,0");
    run("setBtn", "9,20,0");
    // A rectangle with no sprite, spanning 0..20 on both axes. It covers (5, 5), which the "plain
    // rectangles are not hovered" row uses.
    run("setBtnRect", "7,0,20,0,20");
    ASSERT_TRUE(reports().empty());
  }
};

// [rectangles and commands] ----------------------------------------------------------------------

TEST_F(ButtonTest, SetBtnTakesTheSpritesRectangleAndFollowsThePositionCommands) {
  writePicture("b.png", 40, 20, 0xFF336699);
  run("sp", "10,\"b.png\",0,0");
  run("sp_xy", "10,100,50");
  // The argument packs several fields. The low byte 0x80 is the alpha limit, 0x100 sets reserved
  // to 1, 0x1000 is the up key and 0x2000 is the down key.
  run("setBtn", "3,10,0x3180");  // alpha 0x80, reserved 1, keys up and down
  const ButtonRecord& r = record(3);
  EXPECT_EQ(r.number, 3);
  EXPECT_EQ(r.sprite, 10);
  EXPECT_EQ(r.alphaLimit, 0x80);
  EXPECT_EQ(r.reserved, 1);
  EXPECT_EQ(r.keys, kButtonKeyUp | kButtonKeyDown);
  // With the centre anchor, a 40 x 20 sprite centred at (100, 50) gives left 100 - 20 = 80, top 50
  // - 10 = 40, right 120 and bottom 60.
  EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom, r.centreX(), r.centreY()}),
            (std::array{80, 40, 120, 60, 100, 50}));

  // The position commands move the rectangle; other properties and the anchor wait for setBtn.
  run("sp_x", "10,10.9");
  EXPECT_EQ(r.left, -10);
  // The top becomes 20 - 10 = 10.
  run("sp_y", "10,20");
  EXPECT_EQ(r.top, 10);
  run("sp_xy", "10,60,70");
  run("sp_cxy", "10,0,0");
  // The rectangle follows (60, 70) with the old centre anchor: 60 - 20 = 40 and 70 - 10 = 60. The
  // new (0, 0) anchor from sp_cxy is not applied yet.
  EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}), (std::array{40, 60, 80, 80}));
  run("setBtn", "3,10,0");
  // After setBtn the top-left anchor counts, so the rectangle becomes 60..100 by 70..90 with
  // centre (80, 80).
  EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom, r.centreX(), r.centreY()}),
            (std::array{60, 70, 100, 90, 80, 80}));

  // A group member adds its owner's top-left corner.
  run("sp", "11,\"b.png\",0,0");
  run("sp_xy", "11,5,6");
  run("sp_cxy", "11,0,0");
  run("sp_g", "11,10");
  run("setBtn", "4,11,0");
  // Sprite 11 sits at (5, 6) inside its owner, sprite 10, whose top-left corner is (60, 70). That
  // gives (65, 76).
  EXPECT_EQ((std::array{record(4).left, record(4).top}), (std::array{65, 76}));
  EXPECT_TRUE(reports().empty());
}

TEST_F(ButtonTest, ButtonCommandsAndTheirReports) {
  writePicture("b.png", 40, 20, 0xFF336699);
  run("sp", "10,\"b.png\",0,0");

  struct Case {
    const char* command;
    const char* args;
    const char* report;  // empty: none
  };
  // The rows run in order on shared state. Button 6 is never registered, so setBtnTool on it is
  // reported. eraseBtn 5000 makes no report. The last row sets a button on sprite 10 before any
  // draw3 has committed its picture.
  const Case cases[] = {
      {"setBtn", "255,10,0", "ボタン番号が不正です"},
      {"setBtn", "-1,10,0", "ボタン番号が不正です"},
      {"setBtn", "0,1000,0", "1000 スプライト番号が不正です"},
      {"setBtn", "0,5,0", "5 画像が読み込まれていません"},
      {"setBtnRect", "255,0,1,0,1", "ボタン番号が不正です"},
      {"setBtnTool", "255,\"a\"", "ボタン番号が不正です"},
      {"setBtnTool", "6,\"a\"", "ボタン番号が不正です"},  // not registered
      {"getBtn", "-1,%0", "ボタン番号が不正です"},
      {"setBtnNow", "-2", "ボタン番号が不正です"},
      {"setBtnNow", "255", "ボタン番号が不正です"},
      {"setBtnNow", "-1", ""},
      {"setPosition", "5", ""},
      {"eraseBtn", "5000", ""},
      {"setBtn", "0,10,0", ""},  // a first image still pending is enough
  };
  for (const Case& c : cases) {
    run(c.command, c.args);
    // An empty report string means the command must leave no report line.
    const test::Strings want = *c.report ? test::Strings{c.report} : test::Strings{};
    EXPECT_EQ(takeReports(), want) << c.command << " " << c.args;
  }
}

TEST_F(ButtonTest, GetBtnEraseBtnClearBtnAndADeletedSprite) {
  writePicture("b.png", 40, 20, 0xFF336699);
  run("sp", "10,\"b.png\",0,0");
  run("sp", "11,\"b.png\",0,0");
  run("draw3", "");
  run("setBtn", "1,10,0");
  run("setBtn", "2,10,0");
  run("setBtn", "3,11,0");
  run("setBtnRect", "4,0,10,0,10");
  const auto getBtn = [this](int32_t b) {
    run("getBtn", std::to_string(b) + ",%0");
    return intVar(0);
  };
  // getBtn gives the button's sprite number. Button 4, a plain rectangle, gives -1.
  EXPECT_EQ((std::array{getBtn(1), getBtn(2), getBtn(3), getBtn(4)}), (std::array{10, 10, 11, -1}));

  // Marked for deletion: -1 at once; after the commit the buttons are detached and unregistered.
  run("sp_d", "11");
  // Marking sprite 11 for deletion already makes getBtn give -1. The record keeps its sprite until
  // draw3 commits the deletion.
  EXPECT_EQ(getBtn(3), -1);
  run("draw3", "");
  EXPECT_EQ(record(3).sprite, -1);
  run("setBtnTool", "3,\"x\"");
  // After the commit, button 3 is no longer registered, so setBtnTool gives the same report as an
  // unused number.
  EXPECT_EQ(takeReports(), test::Strings{"ボタン番号が不正です"});

  // The argument is a sprite number. Buttons 1 and 2 both sit on sprite 10 and are both detached,
  // which leaves only plain rectangle 4 in the index.
  run("eraseBtn", "10");
  EXPECT_EQ((std::array{record(1).sprite, record(2).sprite}), (std::array{-1, -1}));
  EXPECT_EQ(buttonState().index.size(), 1u);  // the plain rectangle

  run("setBtnNow", "4");
  run("getBtnNow", "%0");
  EXPECT_EQ(intVar(0), 4);
  // clearBtn sets the current button back to -1, empties the index and zeroes the records;
  // record(4).right reads 0 afterwards.
  run("clearBtn", "");
  run("getBtnNow", "%0");
  EXPECT_EQ(intVar(0), -1);
  EXPECT_TRUE(buttonState().index.empty());
  EXPECT_EQ(record(4).right, 0);
  EXPECT_TRUE(reports().empty());
}

TEST_F(ButtonTest, TooltipTextIsCutAtACharacterBoundary) {
  run("setBtnRect", "0,0,10,0,10");
  strVar(0) = std::string(300, 'a');
  run("setBtnTool", "0,$0");
  // 300 bytes of text are cut to 255.
  EXPECT_EQ(record(0).tooltip, std::string(255, 'a'));
  std::string text;
  for (int i = 0; i < 128; ++i) text += "あ";  // 256 bytes: the 128th character does not fit
  strVar(0) = test::sj(text);
  run("setBtnTool", "0,$0");
  // Each character takes 2 bytes in Shift-JIS. Cutting to 255 bytes would split the 128th
  // character, so the whole character goes and 254 bytes are kept.
  EXPECT_EQ(record(0).tooltip.size(), 254u);
  EXPECT_TRUE(reports().empty());
}

// [polls] ----------------------------------------------------------------------------------------

struct PollStep {
  // Run just before the step's poll. It may move the pointer, post a message, change the mode
  // state, or do nothing.
  std::function<void(ButtonTest&)> input;  // what happens before the poll
  Triple want;
  bool skipKeys = false;
};

struct PollCase {
  const char* name;
  std::vector<PollStep> steps;
};

// Inputs of the table.
auto at(int32_t x, int32_t y) {
  // Only moves the pointer and posts no message. The poll finds the hover change from the pointer
  // position alone.
  return [=](ButtonTest& t) { t.headless().movePointer(x, y); };
}
auto message(Msg m, int32_t key = 0, int32_t delta = 0) {
  return [=](ButtonTest& t) {
    WindowMessage w;
    w.message = m;
    w.key = key;
    w.delta = delta;
    t.headless().post(w);
  };
}
// Moves the pointer and posts the message before one poll. The Enter row uses this to show that
// the leave is reported first and the key on the next poll.
auto atThen(int32_t x, int32_t y, Msg m, int32_t key = 0) {
  return [=](ButtonTest& t) {
    at(x, y)(t);
    message(m, key)(t);
  };
}
auto none() {
  return [](ButtonTest&) {};
}
// Lets a row change the mode state directly before its poll.
auto modes(std::function<void(ModeState&)> change) {
  return [=](ButtonTest&) { change(modeState()); };
}

TEST_F(ButtonTest, PollTable) {
  buildLayout();
  // An ordinary key code, used for presses that no button handles.
  const int32_t A = 0x41;
  // The rows run in order on the same layout and are reset after each one. Phase 1 is enter, 0 is
  // leave, 2 is press and 3 is release. A move onto a new button reports the leave first and the
  // enter on the next poll. Positions (182, 42) and (189, 49) fall inside the transparent corner
  // of sprite 12 (x 180..190, y 40..50), while (190, 42) does not. Wheel deltas add up: 20 + 20
  // reports phase 5, -39 then -1 reaches -40 and reports phase 4, and 120 reports at once.
  const PollCase cases[] = {
      {"nothing happening",
       {{none(), kNothing}, {at(300, 230), kNothing}, {message(Msg::MouseMove), kNothing}}},
      {"enter, stay, leave",
       {{at(100, 50), {3, 0, 1}},
        {none(), kNothing},
        {at(110, 55), kNothing},
        {at(10, 200), {3, 0, 0}},
        {none(), kNothing}}},
      {"from one button straight onto another",
       {{at(100, 50), {3, 0, 1}}, {at(100, 100), {3, 0, 0}}, {none(), {4, 0, 1}}}},
      {"alpha limit over the transparent corner",
       {{at(182, 42), kNothing}, {at(189, 49), kNothing}, {at(190, 42), {5, 0, 1}}}},
      {"overlapping sprites: the lower number", {{at(250, 150), {9, 0, 1}}}},
      {"right and bottom are exclusive",
       {{at(120, 50), kNothing}, {at(100, 60), kNothing}, {at(80, 40), {3, 0, 1}}}},
      {"plain rectangles are not hovered", {{at(5, 5), kNothing}}},
      {"Enter on a button and on nothing",
       {{at(100, 50), {3, 0, 1}},
        {message(Msg::KeyDown, vk::Return), {3, 1, 2}},
        {message(Msg::KeyUp, vk::Return), {3, 1, 3}},
        {none(), {3, 0, 1}},  // the release cleared the hover
        {atThen(300, 230, Msg::KeyDown, vk::Return), {3, 0, 0}},
        {none(), {-1, 13, 2}},
        {message(Msg::KeyUp, vk::Return), {-1, 13, 3}}}},
      {"other keys and F10",
       {{message(Msg::KeyDown, A), {-1, A, 2}},
        {message(Msg::KeyUp, A), {-1, A, 3}},
        {message(Msg::SysKeyDown, vk::F10), {-1, 121, 2}},
        {message(Msg::SysKeyUp, vk::F10), {-1, 121, 3}},
        {message(Msg::SysKeyDown, A), kNothing}}},
      {"Ctrl advances only with the skip-key rules",
       {{message(Msg::KeyDown, vk::Control), {-1, 1, 3}, true},
        {message(Msg::KeyDown, vk::Control), {-1, vk::Control, 2}},
        {message(Msg::KeyUp, vk::Control), {-1, vk::Control, 3}, true}}},
      {"left press and release on the button",
       {{at(100, 50), {3, 0, 1}},
        {message(Msg::LButtonDown), {3, 1, 2}},
        {message(Msg::LButtonUp), {3, 1, 3}}}},
      {"press on 3, release on 4: no release",
       {{at(100, 50), {3, 0, 1}},
        {message(Msg::LButtonDown), {3, 1, 2}},
        {at(100, 100), {3, 0, 0}},
        {none(), {4, 0, 1}},
        {message(Msg::LButtonUp), kNothing}}},
      {"a click on nothing",
       {{message(Msg::LButtonDown), {-1, 1, 2}}, {message(Msg::LButtonUp), {-1, 1, 3}}}},
      {"right button",
       {{message(Msg::RButtonDown), {-1, 2, 2}}, {message(Msg::RButtonUp), {-1, 2, 3}}}},
      {"right release stops auto mode, reported as a mode event next",
       {{modes([](ModeState& m) { m.autoMode = 1; }), kNothing},
        {message(Msg::RButtonUp), kNothing},
        {none(), {257, 1, 0}},
        {none(), kNothing}}},
      {"a mode event comes before the message",
       {{[](ButtonTest& t) {
           // The mode event is set before the right press is posted, so both are pending at the
           // same poll and the mode event is reported first.
           modeState().modeEvent = 3;  // skip started
           message(Msg::RButtonDown)(t);
         },
         {257, 0, 2}},
        {none(), {-1, 2, 2}}}},
      {"middle button",
       {{at(100, 50), {3, 0, 1}},
        {message(Msg::MButtonDown), {3, 4, 2}},
        {message(Msg::MButtonUp), {3, 4, 3}},
        {message(Msg::MButtonDown), {-1, 1, 3}, true},
        {message(Msg::MButtonUp), {3, 4, 3}, true}}},
      {"wheel steps",
       {{message(Msg::MouseWheel, 0, 20), kNothing},
        {message(Msg::MouseWheel, 0, 20), {-1, 0, 5}},
        {message(Msg::MouseWheel, 0, -39), kNothing},
        {message(Msg::MouseWheel, 0, -1), {-1, 0, 4}},
        {message(Msg::MouseWheel, 0, 120), {-1, 0, 5}}}},
      {"dropped file", {{message(Msg::DropFiles), {259, 259, 259}}}},
  };
  for (const PollCase& c : cases) {
    SCOPED_TRACE(c.name);
    int step = 0;
    for (const PollStep& s : c.steps) {
      s.input(*this);
      EXPECT_EQ(poll(s.skipKeys), s.want) << "step " << step;
      ++step;
    }
    // Back to the start: pointer away, nothing hovered or pressed, no mode.
    window.movePointer(300, 230);
    while (poll() != kNothing) {
    }
    buttonState().pressed = -1;
    buttonState().wheelSum = 0;
    modeState() = ModeState{};
  }
}

// In skip mode, releasing an ordinary key keeps skipHeld set, while releasing Ctrl clears it. The
// poll after that gives the skip advance (-1, 1, 3) and sets skipHeld again.
TEST_F(ButtonTest, ReleasesAndAdvancesKeepSkipHeld) {
  ModeState& m = modeState();
  m.skipMode = 1;
  post(Msg::KeyUp, 0x41);
  EXPECT_EQ(poll(), (Triple{-1, 0x41, 3}));
  EXPECT_TRUE(m.skipHeld);
  post(Msg::KeyUp, vk::Control);
  EXPECT_EQ(poll(), (Triple{-1, vk::Control, 3}));
  EXPECT_FALSE(m.skipHeld);
  EXPECT_EQ(poll(), (Triple{-1, 1, 3}));  // skip mode advances
  EXPECT_TRUE(m.skipHeld);
  m.skipMode = 0;
  m.autoMode = 1;
  m.autoDeadline = clock.now();
  // Auto mode is looked at on every second poll.
  const Triple first = poll();
  const Triple second = poll();
  EXPECT_NE(first, second);
  EXPECT_TRUE(first == (Triple{260, 260, 3}) || second == (Triple{260, 260, 3}));
  EXPECT_FALSE(m.skipHeld);
  // A deadline in the future gives nothing on either poll.
  m.autoDeadline = clock.now() + 100;
  EXPECT_EQ(poll(), kNothing);
  EXPECT_EQ(poll(), kNothing);
}

TEST_F(ButtonTest, StepSevenOrder) {
  ModeState& m = modeState();
  post(Msg::Close);
  geometry().aspectChangeCount += 1;
  mainWindow().fullScreenChangeCount += 1;
  m.skipMode = 1;
  // A close request is reported first, then the aspect change with the ScreenAspect setting as its
  // phase, then the skip advances. The full-screen change, with FullScreen as its phase, comes
  // only once skip mode is off.
  EXPECT_EQ(poll(), (Triple{261, 261, 0}));
  EXPECT_EQ(poll(), (Triple{262, 262, settings().ScreenAspect}));
  EXPECT_EQ(poll(), (Triple{-1, 1, 3}));  // skip comes before full screen
  EXPECT_EQ(poll(), (Triple{-1, 1, 3}));
  m.skipMode = 0;
  EXPECT_EQ(poll(), (Triple{258, 258, settings().FullScreen}));
  EXPECT_EQ(poll(), kNothing);

  // A close while minimised; the middle button held with the skip-key rules.
  postMessage(Msg::Size, kSizeMinimised);
  post(Msg::Close);
  // The first poll takes the size message. The close then comes with phase 1 instead of the 0 seen
  // above.
  EXPECT_EQ(poll(), kNothing);
  EXPECT_EQ(poll(), (Triple{261, 261, 1}));
  postMessage(Msg::MButtonDown);
  EXPECT_EQ(poll(), (Triple{-1, 4, 2}));
  EXPECT_EQ(poll(), kNothing);
  // While the middle button is held, a poll with skip-key rules gives the advance result.
  EXPECT_EQ(poll(true), (Triple{-1, 1, 3}));
}

TEST_F(ButtonTest, TheAlphaTestReadsOnlyInsideTheKeptPixels) {
  // Opaque only in the right half (x >= 20) of a 40 x 20 picture at (0, 0).
  writePicture("half.png", 40, 20,
               [](int32_t x, int32_t) { return x >= 20 ? 0xFF000000u : 0x00000000u; });
  run("sp", "10,\"half.png\",0,0");
  run("sp_cxy", "10,0,0");
  run("sp_xy", "10,0,0");
  run("draw3", "");
  // Alpha limit 1 on a picture that is opaque only where x >= 20.
  run("setBtn", "3,10,1");
  struct Case {
    const char* name;
    int32_t x;
    bool highResolution;
    bool keepPixels;
    int32_t want;
  };
  // At resolution 2 the picture is read at twice the game coordinates. x 10 reads pixel 20, which
  // is opaque. x 9 reads pixel 18, which is transparent. x 25 reads pixel 50, which is past the
  // 40-pixel width and so misses. Without kept pixels even the opaque x 30 misses.
  const Case cases[] = {
      {"transparent", 10, false, true, -1},
      {"opaque", 20, false, true, 3},
      {"high resolution: read at twice the coordinates", 10, true, true, 3},
      {"high resolution: just before the opaque half", 9, true, true, -1},
      {"high resolution: past the picture", 25, true, true, -1},
      {"no kept pixels", 30, false, false, -1},
  };
  SpriteImage* image = frontImage(10);
  ASSERT_NE(image, nullptr);
  // The pixel buffer is moved in and out of the image for each case, so the no-pixels case can run
  // and the buffer is put back at the end.
  ImagePtr kept = std::move(image->pixels);
  for (const Case& c : cases) {
    image->resolution = c.highResolution ? 2 : 1;
    if (c.keepPixels) image->pixels = std::move(kept);
    EXPECT_EQ(hitButton(c.x, 5), c.want) << c.name;
    if (image->pixels) kept = std::move(image->pixels);
  }
  image->pixels = std::move(kept);
  EXPECT_TRUE(reports().empty());
}

TEST_F(ButtonTest, DroppedFileReachesTheTextResult) {
  WindowMessage m;
  m.message = Msg::DropFiles;
  m.text = test::sj("データ/a.txt");
  window.post(m);
  run("eventWaitDD", "%0,%1,%2,$0");
  // The dropped file comes back as 259 in all three values, together with its path text.
  EXPECT_EQ((std::array{intVar(0), intVar(1), intVar(2)}), (std::array{259, 259, 259}));
  EXPECT_EQ(strVar(0), test::sj("データ/a.txt"));
  run("eventWaitPD", "%0,%1,%2,$0");
  // Nothing is pending any more, so this gives 256 in all three values and an empty text.
  EXPECT_EQ((std::array{intVar(0), intVar(1), intVar(2)}), (std::array{256, 256, 256}));
  EXPECT_EQ(strVar(0), "");
}

TEST_F(ButtonTest, TheInactivePauseEndsOnACloseRequestOrTheExitFlag) {
  buildLayout();
  mainWindow().activity = 1;  // `SystemActive` on, the window inactive
  window.movePointer(100, 50);
  post(Msg::Close);
  // A close request ends the pause and is reported.
  EXPECT_EQ(poll(), (Triple{261, 261, 0}));

  // Activation during the pause: the poll goes on to the hover test.
  postMessage(Msg::Activate, 1);
  // An activation during the pause does not end the poll. It goes on to the hover test, so button
  // 3 under the pointer is entered.
  EXPECT_EQ(poll(), (Triple{3, 0, 1}));

  mainWindow().activity = 1;
  post(Msg::Quit);
  // A quit during the pause returns nothing but sets the interpreter's exit flag.
  EXPECT_EQ(poll(), kNothing);
  EXPECT_EQ(interp().exitFlag, 1);
}

TEST_F(ButtonTest, WindowLayerButtonsAreSkippedWhileTheWindowIsHidden) {
  writePicture("b.png", 40, 20, 0xFF336699);
  run("sp", "10,\"b.png\",1,0");  // window layer
  run("sp_xy", "10,100,50");
  run("draw3", "");
  run("setBtn", "3,10,0");
  run("setBtnTool", "3,\"tip\"");
  window.movePointer(100, 50);
  // The sprite is on the window layer and the window is hidden, so the button under the pointer is
  // not hovered.
  EXPECT_EQ(poll(), kNothing);
  run("setWindowVisible", "1");
  EXPECT_EQ(poll(), (Triple{3, 0, 1}));
  EXPECT_EQ(window.tooltip(), "tip");
  // The tooltip rectangle is the button's rectangle: 80..120 by 40..60.
  EXPECT_EQ(window.tooltipRect(), (WindowRect{80, 40, 120, 60}));
  run("setWindowVisible", "0");  // hides the tooltip, and the button with the layer
  EXPECT_EQ(window.tooltip(), "");
  EXPECT_EQ(poll(), (Triple{3, 0, 0}));
}

TEST_F(ButtonTest, TooltipFollowsHoverAndGoesWithClearBtn) {
  buildLayout();
  run("setBtnTool", "3,\"three\"");
  window.movePointer(100, 50);
  EXPECT_EQ(poll(), (Triple{3, 0, 1}));
  EXPECT_EQ(window.tooltip(), "three");
  window.movePointer(300, 230);
  EXPECT_EQ(poll(), (Triple{3, 0, 0}));
  EXPECT_EQ(window.tooltip(), "");
  window.movePointer(100, 50);
  EXPECT_EQ(poll(), (Triple{3, 0, 1}));
  run("clearBtn", "");
  // clearBtn removes the tooltip at once. The next poll then reports nothing, not a leave.
  EXPECT_EQ(window.tooltip(), "");
  EXPECT_EQ(poll(), kNothing);
}

// [navigation] -----------------------------------------------------------------------------------

TEST(ButtonNavigation, Table) {
  struct Rect {
    int32_t left, top, right, bottom;
  };
  // A column of three (0, 1, 2), one to the right of the middle (3), one off screen (4) and one
  // far below the screen's top (5, on a tall screen).
  const Rect layout[] = {{100, 20, 140, 40}, {100, 60, 140, 80}, {100, 100, 140, 120},
                         {200, 60, 240, 80}, {-50, 60, -10, 80}, {100, 1500, 140, 1520}};
  // This test has no fixture, so it sets the shared button state directly and resets it at the
  // end, to leave nothing for other tests.
  ButtonState& s = buttonState();
  s = ButtonState{};
  for (int32_t b = 0; b < 6; ++b) {
    ButtonRecord& r = s.records[static_cast<size_t>(b)];
    const Rect& l = layout[b];
    r = ButtonRecord{};
    r.number = b;
    r.sprite = -1;
    r.left = l.left;
    r.top = l.top;
    r.right = l.right;
    r.bottom = l.bottom;
    // Each button goes into the index under sprite -1, as plain rectangles are.
    s.index.emplace(-1, b);
  }
  struct Case {
    const char* name;
    int32_t key, hovered, px, py, height;
    int32_t want;
  };
  // Arguments are key, hovered button, pointer x and y, then a width of 320 and the given height.
  // From 1, leftward, only 4 lies to the left, and it is off screen (x -50..-10), so the search
  // wraps to 3. From 0 no other button shares its rows, so 0 stays. With nothing hovered, a
  // pointer at (120, 5) starts from that position and Down reaches 0. With a height of 2000, Down
  // from 2 wraps to 0 and not to 5 at y 1500.
  const Case cases[] = {
      {"down to the next", vk::Down, 0, 0, 0, 240, 1},
      {"down from the lowest wraps to the highest", vk::Down, 2, 0, 0, 240, 0},
      {"up from the highest wraps to the lowest", vk::Up, 0, 0, 0, 240, 2},
      {"up to the previous", vk::Up, 2, 0, 0, 240, 1},
      {"right across", vk::Right, 1, 0, 0, 240, 3},
      {"right from the rightmost wraps", vk::Right, 3, 0, 0, 240, 1},
      {"left: off-screen buttons do not count", vk::Left, 1, 0, 0, 240, 3},
      {"nothing in the row: the hovered stays", vk::Left, 0, 0, 0, 240, 0},
      {"from the pointer's box", vk::Down, -1, 120, 5, 240, 0},
      {"second pass without overlap", vk::Up, -1, 300, 200, 240, 2},
      {"second pass wraps", vk::Right, -1, 300, 5, 240, 0},
      {"far below is not nearest", vk::Down, 2, 0, 0, 2000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(navigate(c.key, c.hovered, c.px, c.py, 320, c.height), c.want) << c.name;
  }
  s = ButtonState{};
}

TEST_F(ButtonTest, ArrowKeysNavigateAndGlideThePointer) {
  buildLayout();
  // Nothing hovered: the chosen button becomes hovered and the key is not reported.
  window.movePointer(100, 20);
  post(Msg::KeyDown, vk::Down);
  EXPECT_EQ(poll(), kNothing);
  EXPECT_EQ(buttonState().hovered, 3);
  ASSERT_TRUE(cursorGlideRunning());
  // (CursorMove 1 x 4) x 30 / 8 = 15, with bit 1 forced on: 15 ms. While it runs the hover
  // test is skipped and the hovered button is reported as left.
  EXPECT_EQ(settings().CursorMove, 1);
  // The first poll during the glide reports button 3 as left, because the hover test is skipped
  // while the pointer moves.
  EXPECT_EQ(poll(), (Triple{3, 0, 0}));
  clock.advance(14);
  EXPECT_EQ(poll(), kNothing);
  EXPECT_TRUE(cursorGlideRunning());
  clock.advance(1);
  EXPECT_EQ(poll(), (Triple{3, 0, 1}));  // arrived: entered
  EXPECT_FALSE(cursorGlideRunning());
  // The glide ends on the chosen button's centre, (100, 50).
  EXPECT_EQ(cursorGamePos(), (WindowPoint{100, 50}));

  // Hovered: the key is reported with phase 0 and the button stays hovered.
  post(Msg::KeyDown, vk::Down);
  EXPECT_EQ(poll(), (Triple{3, vk::Down, 0}));
  EXPECT_EQ(buttonState().hovered, 3);
  post(Msg::KeyDown, vk::Down);
  EXPECT_EQ(poll(), (Triple{3, 0, 0}));          // gliding: left
  EXPECT_EQ(poll(), (Triple{-1, vk::Down, 2}));  // navigation waits: an ordinary key
  clock.advance(100);
  // Once the glide has finished, button 4 is entered.
  EXPECT_EQ(poll(), (Triple{4, 0, 1}));

  // A button handling the direction itself.
  run("setBtn", "4,11,0x2000");  // keys: down
  post(Msg::KeyDown, vk::Down);
  EXPECT_EQ(poll(), (Triple{4, vk::Down, 2}));
  // Window-visible value 2 disables navigation.
  run("setWindowVisible", "2");
  post(Msg::KeyDown, vk::Up);
  EXPECT_EQ(poll(), (Triple{4, vk::Up, 2}));
  EXPECT_FALSE(cursorGlideRunning());
}

}  // namespace
}  // namespace tsumugi
