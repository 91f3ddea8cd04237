// The main window: creation and its refusals, the pump and the window procedure's rows, the menu
// model and every menu command, the key and pointer queries, and the find dialog.
#include "shell/main_window.h"

#include <functional>

#include "core/convert/math_routines.h"
#include "core/runtime/hooks.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "shell/menu.h"
#include "shell/screen_mode.h"
#include "shell/shell_links.h"
#include "shell/window_fixture.h"
#include "sprite/image_cache.h"

namespace tsumugi {
namespace {

using test::sj;
using test::Strings;

// start() brings up a standard game and drains the pending messages, so later message checks see
// only what a test posts itself.
class MainWindowTest : public test::WindowShellTest {
 protected:
  // A 1280 x 720 game on the 1920 x 1080 monitor, the window shown and active.
  void start() {
    ASSERT_TRUE(screen(1280, 720, 1280));
    drain();
  }
};

// The entry of a menu path ("画面/ウィンドウサイズ" ...), by UTF-8 labels; null when missing.
const MenuEntry* find(const std::vector<MenuEntry>& entries, const std::string& path) {
  // The path part before the first slash is matched against each entry's label after conversion
  // from Shift_JIS. The first match wins, and the rest of the path is searched only among that
  // match's children. A missing deeper part therefore gives null even if a later sibling shares
  // the label.
  const size_t slash = path.find('/');
  const std::string head = path.substr(0, slash);
  for (const MenuEntry& e : entries) {
    if (sjisToUtf8(e.label) != head) continue;
    if (slash == std::string::npos) return &e;
    return find(e.children, path.substr(slash + 1));
  }
  return nullptr;
}

Strings labels(const MenuEntry& menu) {
  Strings out;
  for (const MenuEntry& e : menu.children) {
    // Separators are listed as "-" so a whole submenu can be compared as one list of strings.
    out.push_back(e.kind == MenuEntry::Kind::Separator ? "-" : sjisToUtf8(e.label));
  }
  return out;
}

// [creation] -------------------------------------------------------------------------------------

TEST_F(MainWindowTest, SetWindowTextCreatesTheWindowOrRetitlesIt) {
  // The first call creates the window and takes its class name from the title; a later call only
  // retitles, and the class name keeps the first title.
  run("setWindowText", sj("\"物語\""));
  EXPECT_TRUE(mainWindow().created);
  EXPECT_EQ(window.className(), sj("物語"));
  EXPECT_TRUE(hooks().pumpMessages);
  run("setWindowText", "\"Chapter 2\"");
  EXPECT_EQ(window.title(), "Chapter 2");
  EXPECT_EQ(mainWindow().windowClassName, sj("物語"));
  EXPECT_EQ(interp().exitFlag, 0);
}

TEST_F(MainWindowTest, CreationRefusals) {
  // refuseNextCreate applies only to the next creation, so each refusal is set up just before the
  // call it should affect.
  window.refuseNextCreate(CreateResult::SettingsToolRunning);
  EXPECT_FALSE(screen(640, 480));
  EXPECT_EQ(reportLines(), (Strings{"設定ツールの起動中は実行出来ません"}));

  // Clearing the exit flag and the message boxes lets the next refusal be judged on its own.
  interp().exitFlag = 0;
  io.boxes.clear();
  window.refuseNextCreate(CreateResult::AlreadyRunning);
  EXPECT_FALSE(screen(640, 480));
  EXPECT_TRUE(reports().empty()) << "a second copy ends without a word";
  // A second running copy shows no message box and raises the window once instead.
  EXPECT_EQ(window.raised(), 1);

  interp().exitFlag = 0;
  window.refuseNextCreate(CreateResult::Failed);
  // A failed creation through setWindowText also sets the exit flag, and the report names the
  // window.
  run("setWindowText", "\"x\"");
  EXPECT_EQ(interp().exitFlag, 1);
  EXPECT_EQ(reportLines().back(), "CreateWindow Main\nrefused by the test");
}

TEST_F(MainWindowTest, CreationChoosesTheMathRoutinesBySettings) {
  // With all three switches off, the plain routines are chosen and one worker is used; the count
  // is still 1 after an engine reset.
  settings().SSE = 0;
  settings().SSE2 = 0;
  settings().Thread = 0;
  run("setWindowText", "\"x\"");
  EXPECT_EQ(sqrt_simd, math_routines::sqrtPlain);
  EXPECT_EQ(sin_simd, math_routines::sinPlain);
  EXPECT_EQ(routineChoice().workers, 1);
  test::resetTestEngine();
  EXPECT_EQ(routineChoice().workers, 1);
}

// [pump] -----------------------------------------------------------------------------------------

TEST_F(MainWindowTest, ThePumpFillsTheRecordAndQuitEndsTheRun) {
  start();
  // An empty queue gives None and leaves the message record at None.
  EXPECT_EQ(pumpStep(), PumpResult::None);
  EXPECT_EQ(mainWindow().message.message, Msg::None);
  EXPECT_EQ(pump(pointer(Msg::LButtonDown, 3, 4)).message, Msg::LButtonDown);
  EXPECT_EQ(mainWindow().message.x, 3);
  window.post(message(Msg::KeyDown, 'A'));
  // nowMessage gives 1 when a message was waiting and taken, then 0 once the queue is empty.
  EXPECT_EQ(nowMessage(), 1);
  EXPECT_EQ(nowMessage(), 0);
  // The hook handles everything pending and tells of the quit.
  window.post(message(Msg::KeyUp, 'A'));
  window.post(message(Msg::Quit));
  EXPECT_TRUE(hooks().pumpMessages());
  EXPECT_EQ(interp().exitFlag, 1);
  // A further Quit, after the exit flag is set, still leaves nowMessage at 0.
  window.post(message(Msg::Quit));
  EXPECT_EQ(nowMessage(), 0);
}

TEST_F(MainWindowTest, CloseRequestsAndWindowStates) {
  start();
  // The close request is only counted; the window stays.
  pump(message(Msg::Close));
  EXPECT_EQ(mainWindow().closeRequest, 1);
  EXPECT_TRUE(mainWindow().created) << "closing asks the story; the window stays";
  // trayState reads 1 when minimised and 2 when maximised. It reads 4 when restored from maximised
  // and 0 after a plain restore. A close while minimised only raises closeRequest.
  pump(message(Msg::Size, 0, kSizeMinimised));
  pump(message(Msg::Close));
  EXPECT_EQ(mainWindow().closeRequest, 2);
  EXPECT_EQ(mainWindow().trayState, 1);
  pump(message(Msg::Size, 0, kSizeMaximised));
  EXPECT_EQ(mainWindow().trayState, 2);
  pump(message(Msg::Size, 0, kSizeRestored));
  EXPECT_EQ(mainWindow().trayState, 4) << "restored from maximised";
  pump(message(Msg::Size, 0, kSizeRestored));
  EXPECT_EQ(mainWindow().trayState, 0);
  EXPECT_EQ(interp().exitFlag, 0);
}

TEST_F(MainWindowTest, ActivityAndThePause) {
  settings().SystemActive = 1;
  start();
  EXPECT_EQ(mainWindow().activity, 3) << "shown and active";
  EXPECT_FALSE(windowPaused());
  // Activate with id 0 deactivates: activity drops from 3 to 1, and with SystemActive set the game
  // pauses. Id 1 resumes it.
  pump(message(Msg::Activate, 0, 0));
  EXPECT_EQ(mainWindow().activity, 1);
  EXPECT_TRUE(windowPaused());
  pump(message(Msg::Activate, 0, 1));
  EXPECT_FALSE(windowPaused());
}

TEST_F(MainWindowTest, AltEnterTogglesFullScreenUnseenByTheWaitLoops) {
  start();
  pump(message(Msg::SysKeyDown, vk::Menu));
  // Alt is held before Return arrives. The toggle swallows the message and leaves the record at
  // None, so a loop polling the record never sees the key.
  EXPECT_EQ(pump(message(Msg::SysKeyDown, vk::Return)).message, Msg::None);
  EXPECT_EQ(settings().FullScreen, 1);
  EXPECT_EQ(mainWindow().fullScreenChangeCount, 1);
  EXPECT_EQ(window.placement()->mode, WindowPlacement::Mode::FullScreen);
  pump(message(Msg::SysKeyUp, vk::Return));
  pump(message(Msg::SysKeyUp, vk::Menu));
  EXPECT_EQ(mainWindow().menuBarShown, 0) << "Alt with Enter is no menu key";

  bool effect = true;
  // While a transition effect runs, Alt+Enter is swallowed but does not toggle.
  shellLinks().effectRunning = [&] { return effect; };
  EXPECT_EQ(pump(message(Msg::SysKeyDown, vk::Return)).message, Msg::None);
  EXPECT_EQ(settings().FullScreen, 1) << "not during a transition";
  effect = false;
  pump(message(Msg::SysKeyDown, vk::Return));
  EXPECT_EQ(settings().FullScreen, 0);
  EXPECT_EQ(mainWindow().fullScreenChangeCount, 2);
  EXPECT_EQ(window.placement()->mode, WindowPlacement::Mode::Window);

  // setFullScreen with the current state does nothing and counts nothing.
  run("setFullScreen", "0");
  run("setFullScreen", "1");
  EXPECT_EQ(settings().FullScreen, 1);
  // setFullScreen 1 did change FullScreen, yet the count stays at 2.
  EXPECT_EQ(mainWindow().fullScreenChangeCount, 2);
}

// [menus] ----------------------------------------------------------------------------------------

TEST_F(MainWindowTest, TheFixedMenuIsAStripAndAltTogglesThePopupBar) {
  start();
  EXPECT_EQ(window.menuBarMode(), MenuBarMode::Strip);
  // Two 4-pixel borders, a 19-pixel caption and the 20-pixel strip.
  EXPECT_EQ(geometry().frameHeight, 4 + 4 + 19 + 20) << "the strip is counted in the frame";
  pump(message(Msg::SysKeyDown, vk::Menu));
  pump(message(Msg::SysKeyUp, vk::Menu));
  EXPECT_EQ(mainWindow().menuBarShown, 0) << "a fixed menu has no pop-up bar";

  // Unfixed (menu item 99): the bar appears on Alt and at the top edge.
  pump(message(Msg::Command, 0, menu_id::kMenuLock));
  EXPECT_EQ(settings().MenuLock1, 0);
  EXPECT_EQ(window.menuBarMode(), MenuBarMode::Hidden);
  EXPECT_EQ(geometry().frameHeight, 4 + 4 + 19);
  pump(message(Msg::SysKeyDown, vk::Menu));
  pump(message(Msg::SysKeyUp, vk::Menu));
  // With the menu unfixed, Alt pressed and released shows the pop-up bar as 2, and a second Alt
  // hides it.
  EXPECT_EQ(mainWindow().menuBarShown, 2);
  EXPECT_EQ(window.menuBarMode(), MenuBarMode::Popup);
  pump(message(Msg::SysKeyDown, vk::Menu));
  pump(message(Msg::SysKeyUp, vk::Menu));
  EXPECT_EQ(mainWindow().menuBarShown, 0);
  // The pointer near the top shows the bar as 1, y 15 keeps it shown, and y 200 hides it again.
  pump(pointer(Msg::MouseMove, 300, 10));
  EXPECT_EQ(mainWindow().menuBarShown, 1);
  pump(pointer(Msg::MouseMove, 300, 15));
  EXPECT_EQ(mainWindow().menuBarShown, 1);
  pump(pointer(Msg::MouseMove, 300, 200));
  EXPECT_EQ(mainWindow().menuBarShown, 0);
  EXPECT_EQ(window.menuBarMode(), MenuBarMode::Hidden);
}

TEST_F(MainWindowTest, TheMenuBarModel) {
  start();
  const std::vector<MenuEntry> bar = buildMenuBar();
  // Two entries: the screen menu and a right-aligned item with id 99, the same id that unfixes the
  // menu in EveryMenuCommand.
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(sjisToUtf8(bar[1].label), "×");
  EXPECT_TRUE(bar[1].rightAligned);
  EXPECT_EQ(bar[1].id, 99);
  const MenuEntry* screenMenu = find(bar, "画面");
  ASSERT_TRUE(screenMenu);
  EXPECT_EQ(labels(*screenMenu),
            (Strings{"スクリーンモード", "ウィンドウサイズ", "ウィンドウ位置",
                     "フルスクリーンモード", "画面拡大縮小補間", "垂直同期待ち"}));
  const MenuEntry* mode = find(bar, "画面/スクリーンモード");
  EXPECT_EQ(labels(*mode), (Strings{"ウィンドウ", "フルスクリーン", "-", "アスペクト比 16:9",
                                    "アスペクト比  4:3"}));
  // FullScreen is 0, so the window item is the checked radio, and 16:9 is checked. The 4:3 item
  // carries id 4.
  EXPECT_TRUE(mode->children[0].checked && mode->children[0].radio);
  EXPECT_FALSE(mode->children[1].checked);
  EXPECT_TRUE(mode->children[3].checked);
  EXPECT_EQ(mode->children[4].id, 4);

  // Sizes: presets beyond the second only while the framed window fits the 1920 x 1080 monitor.
  const MenuEntry* sizes = find(bar, "画面/ウィンドウサイズ");
  // The list stops at 1600x900 because 1920x1080 plus the frame does not fit the monitor. The
  // fixed-size item and a separator come first, so preset 5 is child 7. Its id, 16, agrees with 11
  // plus the preset index, as command 13 gives 800x450.
  EXPECT_EQ(labels(*sizes), (Strings{"サイズ固定(1280x720)", "-", " 480x 270", " 640x 360",
                                     " 800x 450", " 960x 540", "1024x 576", "1280x 720(等倍)",
                                     "1366x 768", "1440x 810", "1600x 900"}));
  EXPECT_FALSE(sizes->children[0].checked);
  EXPECT_TRUE(sizes->children[7].checked);
  EXPECT_EQ(sizes->children[7].id, 16);

  const MenuEntry* place = find(bar, "画面/ウィンドウ位置");
  EXPECT_EQ(labels(*place), (Strings{"画面の中央", "座標を保持", "-", "常に最前面で表示"}));
  EXPECT_FALSE(place->children[3].radio);
  EXPECT_EQ(labels(*find(bar, "画面/フルスクリーンモード")),
            (Strings{"Full1", "Full2", "Original", "Normal", "Zoom"}));
  // Normal, the fourth full-screen mode, is checked by default.
  EXPECT_TRUE(find(bar, "画面/フルスクリーンモード")->children[3].checked);
  // The device `screen` made: it reads the scan line, and runs the modes without shader passes.
  EXPECT_EQ(find(bar, "画面/画面拡大縮小補間")->children.size(), 3u);
  const MenuEntry* vsync = find(bar, "画面/垂直同期待ち");
  EXPECT_EQ(labels(*vsync), (Strings{"同期無効", "Hardware", "Software"}));
  EXPECT_FALSE(vsync->children[2].greyed) << "the device reads the scan line";
  EXPECT_TRUE(vsync->children[2].checked);

  // What the device offers changes the menu.
  shellLinks().pixelShaderModel = [] { return 2; };
  shellLinks().canReadScanLine = [] { return true; };
  const std::vector<MenuEntry> again = buildMenuBar();
  EXPECT_EQ(find(again, "画面/画面拡大縮小補間")->children.size(), 7u);
  EXPECT_FALSE(find(again, "画面/垂直同期待ち")->children[2].greyed);
  shellLinks().pixelShaderModel = [] { return 0; };
  EXPECT_EQ(find(buildMenuBar(), "画面/画面拡大縮小補間")->children.size(), 3u);

  // No aspect choice: no aspect items. Full screen: no item 99.
  settings().FullScreen = 1;
  geometry().aspectChoice = false;
  const std::vector<MenuEntry> full = buildMenuBar();
  EXPECT_EQ(full.size(), 1u);
  EXPECT_EQ(labels(*find(full, "画面/スクリーンモード")),
            (Strings{"ウィンドウ", "フルスクリーン"}));
}

TEST_F(MainWindowTest, EveryMenuCommand) {
  start();
  // Counts the present-size updates and device changes the commands request.
  int presentChanges = 0, resets = 0;
  shellLinks().updatePresentSize = [&](bool) { ++presentChanges; };
  shellLinks().changeScreen = [&] { ++resets; };
  struct Case {
    int32_t id;
    std::function<void()> check;
  };
  Settings& s = settings();
  // The cases run in order on shared state. Command 2 enters full screen, so 41, 44 and 40 switch
  // modes while in full screen, and 40 places a moded full screen at the game width. Command 10
  // toggles the fixed size twice. Command 60 turns vsync off and changes the device once.
  const Case cases[] = {
      {2, [&] { EXPECT_EQ(s.FullScreen, 1); }},
      {41, [&] { EXPECT_EQ(s.FullMode, 1); }},
      {44,
       [&] {
         EXPECT_EQ(s.FullMode, 4);
         EXPECT_EQ(window.placement()->mode, WindowPlacement::Mode::FullScreen);
       }},
      {40,
       [&] {
         EXPECT_EQ(s.FullMode, 0);
         EXPECT_EQ(window.placement()->mode, WindowPlacement::Mode::FullScreenModed);
         EXPECT_EQ(window.placement()->fullWidth, 1280);
       }},
      {1,
       [&] {
         EXPECT_EQ(s.FullScreen, 0);
         EXPECT_EQ(window.placement()->mode, WindowPlacement::Mode::Window);
       }},
      {4, [&] { EXPECT_EQ(s.ScreenAspect, 1); }},
      {3, [&] { EXPECT_EQ(s.ScreenAspect, 0); }},
      {13,
       [&] {
         EXPECT_EQ(s.WindowWidth, 800);
         EXPECT_EQ(s.WindowHeight, 450);
         EXPECT_EQ(window.placement()->clientWidth, 800);
       }},
      {10,
       [&] {
         EXPECT_EQ(s.WindowChange, 1);
         EXPECT_FALSE(window.placement()->resizable);
       }},
      {10, [&] { EXPECT_EQ(s.WindowChange, 0); }},
      {31, [&] { EXPECT_EQ(s.WindowPos, 1); }},
      {30, [&] { EXPECT_EQ(s.WindowPos, 0); }},
      {32,
       [&] {
         EXPECT_EQ(s.WindowMost, 1);
         EXPECT_TRUE(window.placement()->topmost);
       }},
      {57, [&] { EXPECT_EQ(s.Interpolation, 7); }},
      {50, [&] { EXPECT_EQ(s.Interpolation, 0); }},
      {60,
       [&] {
         EXPECT_EQ(s.VSyncWait, 0);
         EXPECT_EQ(resets, 1);
       }},
      {99,
       [&] {
         EXPECT_EQ(s.MenuLock1, 0);
         EXPECT_EQ(mainWindow().menuFixed, 0);
       }},
      {12345, [] {}},  // not a command: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Each id arrives as the id of a Command message, as a menu click would send it.
    pump(message(Msg::Command, 0, c.id));
    c.check();
  }
  EXPECT_GT(presentChanges, 0);
}

TEST_F(MainWindowTest, TheSystemMenuShowsAndFixesTheMenuBar) {
  start();
  // The system menu gets three added items: a separator, a show item and a fix item.
  const std::vector<MenuEntry>& items = window.systemMenu();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].kind, MenuEntry::Kind::Separator);
  EXPECT_EQ(sjisToUtf8(items[1].label), "メニューバー表示");
  EXPECT_TRUE(items[1].checked);
  EXPECT_EQ(sjisToUtf8(items[2].label), "メニューバー固定");
  // Alt+Space opens the system menu once.
  pump(message(Msg::SysKeyDown, vk::Space));
  EXPECT_EQ(window.systemMenuShown(), 1);

  const int32_t top = settings().ClientTop;
  // Hiding the bar also unfixes it and greys the fix item, so the next kFixMenuBar changes
  // nothing.
  pump(message(Msg::SysCommand, 0, menu_id::kShowMenuBar));
  EXPECT_EQ(settings().WindowMenu, 0);
  EXPECT_EQ(mainWindow().menuFixed, 0);
  EXPECT_EQ(settings().ClientTop, top + 20) << "the client area stays where it was";
  EXPECT_EQ(window.menuBarMode(), MenuBarMode::Hidden);
  EXPECT_FALSE(window.systemMenu()[1].checked);
  EXPECT_TRUE(window.systemMenu()[2].greyed);
  pump(message(Msg::SysCommand, 0, menu_id::kFixMenuBar));
  EXPECT_EQ(settings().MenuLock1, 1) << "greyed: no change";
  // Showing the bar again restores the fixed strip and the earlier ClientTop; kFixMenuBar then
  // unfixes it to Hidden.
  pump(message(Msg::SysCommand, 0, menu_id::kShowMenuBar));
  EXPECT_EQ(mainWindow().menuFixed, 1);
  EXPECT_EQ(settings().ClientTop, top);
  EXPECT_EQ(window.menuBarMode(), MenuBarMode::Strip);
  pump(message(Msg::SysCommand, 0, menu_id::kFixMenuBar));
  EXPECT_EQ(settings().MenuLock1, 0);
  EXPECT_EQ(window.menuBarMode(), MenuBarMode::Hidden);
}

// [queries] --------------------------------------------------------------------------------------

TEST_F(MainWindowTest, GetPushKeyTellsMinus128ForAKeyThatIsDown) {
  start();
  pump(message(Msg::KeyDown, 'A'));
  run("getPushKey", "65,%0");
  EXPECT_EQ(intVar(0), -128);
  run("getPushKey", "321,%0");  // the low byte: 0x141 is 'A'
  EXPECT_EQ(intVar(0), -128);
  pump(pointer(Msg::RButtonDown, 0, 0));
  // A right-button press counts as the RButton key being down.
  EXPECT_EQ(getPushKey(vk::RButton), -128);
  pump(message(Msg::KeyUp, 'A'));
  run("getPushKey", "65,%0");
  EXPECT_EQ(intVar(0), 0);
}

TEST_F(MainWindowTest, ThePointerInGameCoordinates) {
  // Resolution 1920 renders at 1920x1080, 1.5 times the game. ResolutionWindow 0 keeps the
  // 960-wide window, and its height follows 16:9 at 540.
  settings().Resolution = 1920;
  settings().ResolutionWindow = 0;
  settings().WindowWidth = 960;  // a window smaller than the game
  ASSERT_TRUE(screen(1280, 720, 1280));
  drain();
  EXPECT_EQ(settings().WindowHeight, 540);
  window.movePointer(481, 271);
  run("getCursorPos", "%0,%1");
  EXPECT_EQ(intVar(0), 641);  // 1920 x 481 / 960 = 962 render pixels, / 1.5
  EXPECT_EQ(intVar(1), 361);  // 1080 x 271 / 540 = 542, / 1.5
  // The reverse: 640 x 1.5 = 960 render pixels, x 960 / 1920 = 480.
  EXPECT_EQ(gameToClient({640, 360}), (WindowPoint{480, 270}));
  // A window as wide as the game maps nothing.
  run("setScreenAspect", "0");
  settings().WindowWidth = 1280;
  EXPECT_EQ(clientToGame({17, 23}), (WindowPoint{17, 23}));
}

TEST_F(MainWindowTest, TheFindDialog) {
  start();
  // With no argument, findText opens the dialog; a FindResult message then stores the text and
  // marks it ready.
  run("findText", "");
  EXPECT_TRUE(window.findDialogOpen());
  WindowMessage found = message(Msg::FindResult);
  found.text = sj("探し物");
  pump(found);
  EXPECT_EQ(mainWindow().findResultReady, 1);
  EXPECT_EQ(mainWindow().findText, sj("探し物"));
}

TEST_F(MainWindowTest, TheImageCacheSizesItselfFromTheMemory) {
  // With CacheAutoSize 0 the budget set beforehand is kept. After a reset with auto size on,
  // start-up recomputes the budget from the available memory.
  setCacheBudget(12345);
  settings().CacheAutoSize = 0;
  start();
  EXPECT_EQ(cacheBudget(), 12345u);
  test::resetTestEngine();
  registerAllCommands();
  settings().CacheAutoSize = 1;
  start();
  EXPECT_EQ(cacheBudget(), cacheBudgetFromSettings(availablePhysicalMemory()));
}

TEST_F(MainWindowTest, SmallCommands) {
  start();
  // getCurrentDirectory gives the platform's current folder; systemMessage shows nothing, and
  // getCursor yields an empty string.
  run("getCurrentDirectory", "$0");
  EXPECT_EQ(strVar(0), fs::currentFolder());
  run("systemMessage", "1+2, \"text\", 3");
  EXPECT_TRUE(reports().empty());
  run("getCursor", "$0");
  EXPECT_EQ(strVar(0), "");
}

}  // namespace
}  // namespace tsumugi
