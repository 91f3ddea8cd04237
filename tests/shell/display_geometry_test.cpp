// The display geometry: the worked examples, presets by ratio, the picture rectangles and the
// largest client size on monitors of other shapes, the sizing rules, the aspect switch and the
// start-up step's records.
#include "shell/display_geometry.h"

#include <functional>

#include "core/runtime/data_folder.h"
#include "shell/screen_mode.h"
#include "shell/shell_links.h"
#include "shell/window_fixture.h"

namespace tsumugi {
namespace {

using test::sj;

class DisplayGeometryTest : public test::WindowShellTest {
 public:
  // Runs the command with integer variable 0 as its only argument and returns what the command
  // stored there, so a getter's result can be compared directly.
  int32_t resultOf(const char* command) {
    run(command, "%0");
    return intVar(0);
  }
};

// The six worked examples, each from `screen` on.
TEST_F(DisplayGeometryTest, WorkedExamples) {
  // One example: `before` adjusts settings after the engine reset and the monitor choice but
  // before `screen` runs. `check` then inspects the result and receives the fixture so it can call
  // resultOf.
  struct Example {
    const char* name;
    std::function<void()> before;  // settings and monitor before `screen`
    int32_t width;
    int32_t height;
    std::function<void(DisplayGeometryTest&)> check;
  };
  const Example examples[] = {
      {"a 1280x720 game at Resolution 1920 renders at 1920x1080",
       [] { settings().Resolution = 1920; }, 1280, 720,
       [](DisplayGeometryTest& t) {
         EXPECT_EQ(geometry().render, (Size{1920, 1080}));
         // 1920 over 1280 is 1.5, which the command reports as a percentage: 150.
         EXPECT_EQ(t.resultOf("getScreenRate"), 150);
         EXPECT_EQ(t.resultOf("getScreenWidth"), 1920);
         EXPECT_EQ(t.resultOf("getScreenHeight"), 1080);
       }},
      {"a 1280x720 game with 4:3 chosen becomes 1280x960 with the 4:3 presets",
       [] { settings().ScreenAspect = 1; }, 1280, 720,
       [](DisplayGeometryTest&) {
         // The width is kept and the height follows 4:3: 1280 x 3 / 4 = 960. The presets then run
         // from 400x300 to 1600x1200 instead of following the 16:9 row.
         EXPECT_EQ(geometry().game, (Size{1280, 960}));
         EXPECT_EQ(geometry().presets[0].size, (Size{400, 300}));
         EXPECT_EQ(geometry().presets[9].size, (Size{1600, 1200}));
       }},
      {"dragging the right edge keeps 16:9, and below 480x270 snaps back", [] {}, 1280, 720,
       [](DisplayGeometryTest&) {
         const DisplayGeometry& g = geometry();
         // A window at 100,100 with the frame added on both axes, so its client is exactly 1000 x
         // 720.
         const WindowRect dragged{100, 100, 100 + 1000 + g.frameWidth, 100 + 720 + g.frameHeight};
         const WindowRect kept = sizingRule(kEdgeRight, dragged);
         EXPECT_EQ(kept.width() - g.frameWidth, 1000);
         EXPECT_EQ(kept.height() - g.frameHeight, 563);  // 1000 x 9 / 16 = 562.5, rounded
         EXPECT_EQ(settings().WindowHeight, 563);
         // 300 is below the 480 minimum, so the whole client snaps to 480 x 270. Dragging the
         // right edge anchors the left side, which is why left stays 100.
         const WindowRect tiny{100, 100, 100 + 300 + g.frameWidth, 100 + 563 + g.frameHeight};
         const WindowRect snapped = sizingRule(kEdgeRight, tiny);
         EXPECT_EQ(snapped.width() - g.frameWidth, 480);
         EXPECT_EQ(snapped.height() - g.frameHeight, 270);
         EXPECT_EQ(snapped.left, 100);
       }},
      {"Normal and Zoom of a 1280x720 game on a 1920x1200 monitor", [] {}, 1280, 720,
       [](DisplayGeometryTest&) {
         const DisplayGeometry& g = geometry();
         // On a 1920x1200 monitor the 16:9 picture fits the width: 1920 x 9 / 16 = 1080 tall. It
         // is centred with (1200 - 1080) / 2 = 60 rows above it.
         EXPECT_EQ(g.normalSize, (Size{1920, 1080}));
         EXPECT_EQ(g.destRect[kNormal], (WindowRect{0, 60, 1920, 1140}));
         // Zoom fills the height: 1200 x 16 / 9 = 2133.3, kept as 2133. The centring shift (1920 -
         // 2133) / 2 = -106.5 becomes -107, and the overflow is the full 1920 - 2133 = -213.
         EXPECT_EQ(g.zoomSize, (Size{2133, 1200}));
         EXPECT_EQ(g.destRect[kZoom].left, -107);  // the shift rounds down
         EXPECT_EQ(g.zoomOverflow, (WindowPoint{-213, 0}));
       }},
      {"the preset at Resolution is marked", [] { settings().Resolution = 1280; }, 1280, 720,
       [](DisplayGeometryTest&) {
         // Presets run from the smallest up, so at Resolution 1280 the sixth one (index 5) carries
         // the mark. Its label is Shift_JIS, hence sj. The other labels pad each number to four
         // characters.
         EXPECT_EQ(geometry().presets[5].label, sj("1280x 720(等倍)"));
         EXPECT_EQ(geometry().presets[4].label, "1024x 576");
         EXPECT_EQ(geometry().presets[0].label, " 480x 270");
       }},
      {"a click in Full2 maps to the game", [] { settings().FullMode = kFull2; }, 1280, 720,
       [](DisplayGeometryTest&) {
         // In Full2 on the 1920x1080 monitor a 1280x720 game is scaled by 1.5. So the client
         // centre 960,540 maps to the game centre 640,360, and gameToClient maps it back.
         settings().FullScreen = 1;
         EXPECT_EQ(clientToGame({960, 540}), (WindowPoint{640, 360}));
         EXPECT_EQ(gameToClient({640, 360}), (WindowPoint{960, 540}));
       }},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.name);
    // Each example starts on a reset engine with its commands registered again, so settings left
    // by the previous example do not carry into the next one.
    test::resetTestEngine();
    registerAllCommands();
    // Only the example whose name mentions 1920x1200 gets the taller monitor; all the others run
    // on 1920x1080.
    setMonitor(1920, std::string(e.name).find("1920x1200") != std::string::npos ? 1200 : 1080);
    e.before();
    // The high-resolution width equals the game width, so the high-resolution factor is 1.
    ASSERT_TRUE(screen(e.width, e.height, e.width));
    e.check(*this);
  }
}

TEST_F(DisplayGeometryTest, PresetsFollowTheReducedRatio) {
  struct Case {
    int32_t width, height, flags, aspect;
    Size first, last;
    int32_t aspectAfter;
  };
  const Case cases[] = {
      {1280, 720, 0, 0, {480, 270}, {1920, 1080}, 0},
      {1920, 1080, 0, 1, {400, 300}, {1600, 1200}, 1},
      {800, 600, 0, 0, {400, 300}, {1600, 1200}, 1},  // the player's choice: 4:3 it is
      {800, 600, 8, 0, {400, 300}, {1600, 1200}, 0},  // no choice for the player
      {720, 1280, 0, 0, {270, 480}, {1080, 1920}, 0},
      {600, 800, 8, 0, {300, 400}, {1200, 1600}, 0},
      {1000, 700, 8, 0, {1000, 700}, {1000, 700}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    settings().ScreenAspect = c.aspect;
    // The third argument is true when flag bit 8 is clear, meaning the player may choose the
    // aspect. For 800x600 with that choice, 4:3 is written back to ScreenAspect as 1; with bit 8
    // set, ScreenAspect stays 0. Portrait sizes get the transposed rows. 1000x700 gets only its
    // own size at both ends.
    buildSizePresets(c.width, c.height, (c.flags & 8) == 0);
    EXPECT_EQ(geometry().presets[0].size, c.first);
    EXPECT_EQ(geometry().presets[9].size, c.last);
    EXPECT_EQ(settings().ScreenAspect, c.aspectAfter);
  }
}

// Ratios compared by cross-multiplying: integer division calls 1920/1024 and 1080/768 equal.
TEST_F(DisplayGeometryTest, AFourByThreeGameOnAWideMonitor) {
  // Flag 8 takes the aspect choice away, so the game keeps 1024x768.
  ASSERT_TRUE(screen(1024, 768, 1024, 8));
  const DisplayGeometry& g = geometry();
  // A 4:3 picture on a 16:9 monitor is limited by the height: 1080 x 4 / 3 = 1440 wide, centred at
  // (1920 - 1440) / 2 = 240. Zoom fills the width instead: 1920 x 3 / 4 = 1440 tall, shifted by
  // (1080 - 1440) / 2 = -180.
  EXPECT_EQ(g.normalSize, (Size{1440, 1080}));
  EXPECT_EQ(g.destRect[kNormal], (WindowRect{240, 0, 1680, 1080}));
  EXPECT_EQ(g.zoomSize, (Size{1920, 1440}));
  EXPECT_EQ(g.destRect[kZoom].top, -180);
  // The largest client keeps 4:3 and fits the monitor with the frame.
  EXPECT_LE(g.maxClient.height + g.frameHeight, 1080);
  EXPECT_EQ(int64_t{g.maxClient.width} * 3 / 4, g.maxClient.height);
}

TEST_F(DisplayGeometryTest, TheLargestClientAndTheWindowThatWouldNotFit) {
  settings().Resolution = 1920;  // the client would be 1920 x 1080 with its frame: too large
  ASSERT_TRUE(screen(1280, 720, 1280));
  const DisplayGeometry& g = geometry();
  // Frame 8 x 47 (borders 4, caption 19, menu 20): u = 1912, r = 1032; the height limits.
  EXPECT_EQ(g.frameWidth, 8);
  EXPECT_EQ(g.frameHeight, 47);
  // 1032 x 16 / 9 = 1834.7, rounded to 1835, which is within 1912. The window settings take this
  // clamped client size, while the render size stays at Resolution.
  EXPECT_EQ(g.maxClient, (Size{1835, 1032}));
  EXPECT_EQ(settings().WindowWidth, 1835);
  EXPECT_EQ(settings().WindowHeight, 1032);
  EXPECT_EQ(g.render, (Size{1920, 1080}));
}

TEST_F(DisplayGeometryTest, ZeroSizesAreRefused) {
  EXPECT_FALSE(screen(0, 720));
  EXPECT_EQ(reportLines(), (test::Strings{"0x720 は不正な画面サイズです"}));
  EXPECT_FALSE(geometry().screenSet);
  // The refused call set the exit flag, and screen() reports success through that flag. It is
  // cleared so the negative height is judged on its own.
  interp().exitFlag = 0;
  EXPECT_FALSE(screen(640, -1));
}

TEST_F(DisplayGeometryTest, SizingKeepsTheAspectFromEveryEdge) {
  ASSERT_TRUE(screen(1280, 720, 1280));
  const DisplayGeometry& g = geometry();
  // The frame is added to every rectangle, so each case reads as a client size.
  const int32_t fw = g.frameWidth, fh = g.frameHeight;
  // Client 1200 x 600 is wider than 16:9 (V, the height for its width, is 675); 800 x 600 is
  // narrower (U, the width for its height, is 1067).
  auto rect = [&](int32_t w, int32_t h) { return WindowRect{50, 60, 50 + w + fw, 60 + h + fh}; };
  struct Case {
    int32_t edge;
    WindowRect in;
    WindowRect out;
  };
  // The left edge keeps the width and moves the bottom; the bottom edge keeps the height and moves
  // the right. At corners, a client wider than 16:9 gains height and a narrower one gains width.
  // The growth goes toward the dragged corner: top corners move the top, left corners move the
  // left, and other corners move right or bottom. An exact 16:9 client is left unchanged.
  const Case cases[] = {
      {kEdgeLeft, rect(1200, 600), {50, 60, 50 + 1200 + fw, 60 + 675 + fh}},
      {kEdgeBottom, rect(1200, 600), {50, 60, 50 + 1067 + fw, 60 + 600 + fh}},
      {kEdgeTopLeft, rect(800, 600), {50 + 800 - 1067, 60, 50 + 800 + fw, 60 + 600 + fh}},
      {kEdgeTopLeft, rect(1200, 600), {50, 60 + 600 - 675, 50 + 1200 + fw, 60 + 600 + fh}},
      {kEdgeTopRight, rect(1200, 600), {50, 60 + 600 - 675, 50 + 1200 + fw, 60 + 600 + fh}},
      {kEdgeTopRight, rect(800, 600), {50, 60, 50 + 1067 + fw, 60 + 600 + fh}},
      {kEdgeTopRight, rect(1280, 720), {50, 60, 50 + 1280 + fw, 60 + 720 + fh}},
      {kEdgeBottomLeft, rect(1200, 600), {50, 60, 50 + 1200 + fw, 60 + 675 + fh}},
      {kEdgeBottomLeft, rect(800, 600), {50 + 800 - 1067, 60, 50 + 800 + fw, 60 + 600 + fh}},
      {kEdgeBottomRight, rect(800, 600), {50, 60, 50 + 1067 + fw, 60 + 600 + fh}},
      {kEdgeBottomRight, rect(1200, 600), {50, 60, 50 + 1200 + fw, 60 + 675 + fh}},
      // Too small from the top-left corner: the left and top edges move.
      {kEdgeTopLeft,
       rect(100, 100),
       {50 + 100 - 480, 60 + 100 - 270, 50 + 100 + fw, 60 + 100 + fh}},
      // Too large from the right edge: the right and bottom edges move.
      {kEdgeRight, rect(1900, 1000), {50, 60, 50 + 1835 + fw, 60 + 1032 + fh}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    EXPECT_EQ(sizingRule(c.edge, c.in), c.out);
  }
  // The settings hold what the last case left: its left edge and the clamped width of 1835.
  EXPECT_EQ(settings().ClientLeft, 50);
  EXPECT_EQ(settings().WindowWidth, 1835);
}

TEST_F(DisplayGeometryTest, TheAspectSwitch) {
  ASSERT_TRUE(screen(1280, 720, 1280));
  // Counts the aspect-change callbacks and the window placements, to show that the switch notifies
  // and re-places the window.
  int changed = 0;
  shellLinks().aspectChanged = [&] { ++changed; };
  const int placed = window.placements();
  run("setScreenAspect", "1");
  EXPECT_EQ(settings().ScreenAspect, 1);
  EXPECT_EQ(geometry().aspectChangeCount, 1);
  EXPECT_EQ(geometry().game, (Size{1280, 960}));
  EXPECT_EQ(settings().WindowHeight, 960);  // the width is kept
  EXPECT_EQ(changed, 1);
  EXPECT_GT(window.placements(), placed);
  run("getScreenAspect", "%0");
  EXPECT_EQ(intVar(0), 1);
  // A request for the aspect already in force changes nothing, so the count stays at 1.
  run("setScreenAspect", "7");  // already 4:3
  EXPECT_EQ(geometry().aspectChangeCount, 1);
  run("setScreenAspect", "0");
  EXPECT_EQ(geometry().game, (Size{1280, 720}));
  EXPECT_EQ(geometry().aspectChangeCount, 2);
  // getScreenAspect2 still gives 1 after the switch back to 16:9, so unlike getScreenAspect it
  // does not follow ScreenAspect.
  run("getScreenAspect2", "%0");
  EXPECT_EQ(intVar(0), 1);
}

TEST_F(DisplayGeometryTest, TheZoomPictureScrollsAtTheMonitorEdges) {
  setMonitor(1920, 1200);
  ASSERT_TRUE(screen(1280, 720, 1280));
  // In a window with the default Normal mode, scrollZoomPicture returns false at once.
  EXPECT_FALSE(scrollZoomPicture()) << "only in full screen with Zoom";
  settings().FullMode = kZoom;
  run("setFullScreen", "1");
  WindowRect& dest = geometry().destRect[kZoom];
  ASSERT_EQ(dest.left, -107);
  window.setCursorPos({0, 600});  // the left edge: 4 pixels a poll, then 1, up to 0
  std::vector<int32_t> lefts;
  while (scrollZoomPicture()) lefts.push_back(dest.left);
  // 26 steps of 4 take -107 to -3. Three steps of 1 then reach 0, after which the call returns
  // false.
  ASSERT_EQ(lefts.size(), 26u + 3u);
  EXPECT_EQ(lefts[0], -103);
  EXPECT_EQ(lefts[25], -3);
  EXPECT_EQ(lefts[26], -2);
  EXPECT_EQ(lefts.back(), 0);
  // Scrolling moves both edges, so the picture keeps its 2133 width.
  EXPECT_EQ(dest.right - dest.left, 2133);
  window.setCursorPos({1919, 5});  // the right edge: back to the overflow, -213
  while (scrollZoomPicture()) {
  }
  EXPECT_EQ(dest.left, -213);
  EXPECT_EQ(dest.top, 0) << "no vertical overflow";
  int32_t x = 640, y = 360;
  // The game centre maps onto the scrolled Zoom picture: x is 2133 / 2 = 1066 less 213, giving
  // 853. y is half the 1200-row picture, whose top is 0.
  getDisplayPos(&x, &y);
  EXPECT_EQ(x, 2133 / 2 - 213);
  EXPECT_EQ(y, 600);
}

TEST_F(DisplayGeometryTest, StartUpSizesTheWindowAndLogsTheRectangles) {
  // With Resolution 0, the start-up step takes the game width, 800. ResolutionWindow 1 then sizes
  // the window to that width.
  settings().Resolution = 0;
  settings().ResolutionWindow = 1;
  run("setWindowText", sj("\"つむぎ\""));
  // hiresWidth 1600 over width 800 gives a factor of 2.0 and a scale of its inverse, 0.5.
  ASSERT_TRUE(screen(800, 600, 1600, 4));
  EXPECT_EQ(settings().Resolution, 800);
  EXPECT_EQ(settings().WindowWidth, 800);
  EXPECT_EQ(settings().WindowHeight, 600);
  EXPECT_EQ(settings().WindowChange, 1);  // flags bit 2: a fixed window without a menu bar
  EXPECT_EQ(settings().WindowMenu, 0);
  EXPECT_DOUBLE_EQ(geometry().hiresFactor, 2.0);
  EXPECT_DOUBLE_EQ(geometry().hiresScale, 0.5);
  // The log holds the window title, then a source and destination rectangle per mode, aligned to
  // width four.
  const std::string log = dir.read("Information.txt");
  EXPECT_NE(
      log.find(sj("つむぎ\n") + "Src0    0,    0,    0,    0\tDest0    0,    0,    0,    0\n"
                                "Src1    0,    0,  800,  600\tDest1    0,    0, 1920, 1080\n"),
      std::string::npos)
      << log;
  // The window is centred on the monitor with its fixed frame (3-pixel borders, no menu).
  ASSERT_TRUE(window.placement());
  // The outer width is 800 plus two 3-pixel borders, 806, so the centred left edge is (1920 - 806)
  // / 2 = 557.
  EXPECT_EQ(window.placement()->outer.left, (1920 - 806) / 2);
  EXPECT_FALSE(window.placement()->resizable);
}

TEST_F(DisplayGeometryTest, AStartUpEndedByTheDialogLogsTheSettings) {
  // With flags 1 the dialog is called with the game width, the high-resolution width and a true
  // flag. Setting the exit flag there ends start-up: screen() then returns false and screenSet
  // stays false, but the settings are still logged.
  shellLinks().startupDialog = [](int32_t w, int32_t h, int32_t d, bool flag) {
    EXPECT_EQ(w, 640);
    EXPECT_EQ(d, 960);
    EXPECT_TRUE(flag);
    interp().exitFlag = 1;  // the player closed the dialog
  };
  EXPECT_FALSE(screen(640, 480, 960, 1));
  EXPECT_NE(dir.read("Information.txt")
                .find("FullScreen0 FullMode3 WindowWidth640 VSyncWait2\n"
                      "Resolution640 ScreenAspect1 CacheMaxSize0 LookaHead1\n"
                      "Interpolation0 TextureMax-1 ColorMode0 ColorBlend1\n"),
            std::string::npos);
  EXPECT_FALSE(geometry().screenSet);
}

}  // namespace
}  // namespace tsumugi
