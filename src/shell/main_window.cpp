// Index:
//   [creation]    createMainWindow, setUpCompanions
//   [pump]        pumpStep, nowMessage, the hooks
//   [procedure]   windowProcedure, the menu bar's presentation
//   [queries]     getPushKey, the cursor in game coordinates
//   [commands]
#include "shell/main_window.h"

#include <utility>

#include "buttons/buttons.h"
#include "core/convert/convert.h"
#include "core/convert/math_routines.h"
#include "core/lang/interpreter.h"
#include "core/runtime/data_folder.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "persist/settings.h"
#include "platform/cpu.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "shell/cursor.h"
#include "shell/display_geometry.h"
#include "shell/menu.h"
#include "shell/screen_mode.h"
#include "shell/shell_links.h"
#include "sprite/image_cache.h"

namespace tsumugi {

namespace {

// Byte limit that setWindowTextCommand applies, through sjis::cutToByteLimit, to the title or the
// window class name.
constexpr size_t kClassNameLimit = 255;
// The find dialog's buffer: 80 characters with the terminating NUL.
constexpr size_t kFindTextLimit = 79;
// The pop-up menu bar appears while the pointer is above this client y.
constexpr int32_t kMenuBarZone = 20;

// The one window state every function here reads and writes; resetMainWindow replaces it with a
// default.
MainWindowState g_window;
// Hooks filled in by other layers; each one is tested for being set before it is called.
ShellLinks g_links;

}  // namespace

MainWindowState& mainWindow() {
  return g_window;
}

ShellLinks& shellLinks() {
  return g_links;
}

// [creation] -------------------------------------------------------------------------------------

bool createMainWindow() {
  MainWindowState& w = g_window;
  // A second call finds the window already made and reports success without creating another.
  if (w.created) return true;
  std::string error;
  switch (windowSystem().create(w.windowClassName, error)) {
    case CreateResult::Created:
      break;
    case CreateResult::AlreadyRunning:
      return false;  // the first copy came to the front; this one ends without a word
    case CreateResult::SettingsToolRunning:
      errorc(TSU_SJIS("設定ツールの起動中は実行出来ません"));
      return false;
    case CreateResult::Failed:
      errorc("CreateWindow Main\n" + utf8ToSjis(error));
      return false;
  }
  w.created = true;
  // Drains every pending message, stopping only when pumpStep returns None. Once a Quit is seen
  // the result stays true while the rest are still handled.
  hooks().pumpMessages = [] {
    bool quit = false;
    for (PumpResult r; (r = pumpStep()) != PumpResult::None;) quit = quit || r == PumpResult::Quit;
    return quit;
  };
  // The pointer is revealed before any message box appears.
  hooks().prepareMessageBox = revealCursor;

  // The processor-specific routines, as the settings allow.
  const Settings& s = settings();
  const ProcessorFeatures f = processorFeatures();
  // The routines are chosen from what the processor offers and what each setting allows.
  selectMathRoutines(f.mmx, f.sse, f.sse2, f.processors, s.MMX != 0, s.SSE != 0, s.SSE2 != 0,
                     s.Thread != 0);
  // Bit 1 of activity marks SystemActive and bit 2 marks the window as active. windowPaused is
  // true only when bit 1 is set and bit 2 is clear.
  if (s.SystemActive) w.activity |= 1;
  // A cursor named by setCursor before the window existed is loaded here.
  if (!s.CursorFile.empty()) loadCursor(s.CursorFile);
  return true;
}

void setUpCompanions() {
  MainWindowState& w = g_window;
  const Settings& s = settings();
  // 120 is one wheel notch, so each line is 40.
  w.wheelStep = 120 / 3;  // no system setting for the wheel's lines: the usual 3
  // menuFixed is nonzero only when the menu is enabled. Zero selects the pop-up bar over the fixed
  // strip.
  w.menuFixed = s.WindowMenu ? s.MenuLock1 : 0;
  windowSystem().setSystemMenu(buildSystemMenu());
  // A PowerSaver of 0 lets the screen saver run; any other value keeps it off.
  windowSystem().allowScreenSaver(s.PowerSaver == 0);
  if (s.CacheAutoSize) setCacheBudget(cacheBudgetFromSettings(availablePhysicalMemory()));
}

// [pump] -----------------------------------------------------------------------------------------

PumpResult pumpStep() {
  MainWindowState& w = g_window;
  // The glide moves on at every step, including steps that find no message.
  advanceCursorGlide();
  WindowMessage m;
  if (!w.created || !windowSystem().nextMessage(m)) {
    // Readers of g_window.message see an empty message after a step that found none.
    w.message = WindowMessage{};
    return PumpResult::None;
  }
  if (m.message == Msg::Quit) {
    // A Quit ends the run and never reaches windowProcedure.
    interp().exitFlag = 1;
    w.message = std::move(m);
    return PumpResult::Quit;
  }
  // The procedure may rewrite m (Alt+Enter empties it) before it is stored.
  windowProcedure(m);
  w.message = std::move(m);
  return PumpResult::Message;
}

int32_t nowMessage() {
  // Only an ordinary message gives 1; both a Quit and no message give 0.
  return pumpStep() == PumpResult::Message ? 1 : 0;
}

// [procedure] ------------------------------------------------------------------------------------

bool popupMenuInUse() {
  // The pop-up bar is in use when the menu is enabled and either the screen is full or the menu is
  // not locked.
  return settings().WindowMenu != 0 && (fullScreen() || g_window.menuFixed == 0);
}

void refreshMenuBar() {
  const MainWindowState& w = g_window;
  if (!w.created) return;
  // Strip for a locked menu in a window, Popup for a shown pop-up bar, otherwise Hidden with an
  // empty entry list.
  MenuBarMode mode = MenuBarMode::Hidden;
  if (w.menuFixed && settings().WindowMenu && !fullScreen()) {
    mode = MenuBarMode::Strip;
  } else if (popupMenuInUse() && w.menuBarShown != 0) {
    mode = MenuBarMode::Popup;
  }
  windowSystem().setMenuBar(mode == MenuBarMode::Hidden ? std::vector<MenuEntry>{} : buildMenuBar(),
                            mode);
}

namespace {

void setMenuBarShown(int32_t shown) {
  // An unchanged state skips the menu rebuild.
  if (g_window.menuBarShown == shown) return;
  g_window.menuBarShown = shown;
  refreshMenuBar();
}

void onSize(int32_t kind) {
  MainWindowState& w = g_window;
  // trayState bits: 1 minimised, 2 maximised, 4 restored from maximised.
  if (kind == kSizeMinimised) {
    // No task tray here: the window stays on the task bar, minimised.
    w.minimised = true;
    w.trayState = 1;
  } else if (kind == kSizeMaximised) {
    w.minimised = false;
    w.maximised = true;
    w.trayState = 2;
  } else {
    // For example, maximise gives 2, restore gives 4, and a further restore gives 0. Minimising
    // sets 1, so a later restore gives 0.
    const bool fromMaximised = (w.trayState & 2) != 0 && (w.trayState & 4) == 0;
    w.minimised = false;
    w.maximised = false;
    w.trayState = fromMaximised ? 4 : 0;
  }
}

void onSizing(const WindowMessage& m) {
  // No sizing rules apply in full screen.
  if (fullScreen()) return;
  MainWindowState& w = g_window;
  if (w.maximised) {
    // Only positionChanging's side effect of placing the window is used; the returned size is
    // dropped.
    positionChanging(m.rect, true);
    return;
  }
  const WindowRect kept = sizingRule(m.id, m.rect);
  // When the rule keeps the dragged rectangle, the window is left as the system sized it.
  if (kept == m.rect) return;
  // The window takes the corrected rectangle.
  WindowPlacement p;
  p.outer = kept;
  p.clientWidth = settings().WindowWidth;
  p.clientHeight = settings().WindowHeight;
  // The frame stays resizable only while WindowChange is 0.
  p.resizable = settings().WindowChange == 0;
  p.topmost = settings().WindowMost != 0;
  p.activate = false;
  windowSystem().place(p);
}

void onMouseMove(const WindowMessage& m) {
  MainWindowState& w = g_window;
  if (!popupMenuInUse()) return;
  // The pointer is over the picture, not over the bar: a shown bar goes. Above the zone it comes
  // (back) as shown by the pointer.
  int32_t shown = 0;
  // The bar shows only while activity is nonzero and the pointer is above y 20. Any other move
  // sets 0, which also hides a bar that Alt showed with 2.
  if (w.activity != 0 && m.y < kMenuBarZone) shown = 1;
  setMenuBarShown(shown);
}

}  // namespace

// m is taken by reference so a handled key can be emptied for the caller.
void windowProcedure(WindowMessage& m) {
  MainWindowState& w = g_window;
  const Settings& s = settings();
  switch (m.message) {
    case Msg::Size:
      onSize(m.id);
      break;
    case Msg::Activate:
      if (m.id) {
        w.activity |= 2;
        // FullMode & 2 holds for kOriginal and kNormal among the five modes, so only those renew
        // the background on activation.
        if (fullScreen() && (s.FullMode & 2) && g_links.renewBackground) g_links.renewBackground();
      } else {
        w.activity &= ~2;
        // Forgetting a lone Alt on deactivation keeps its later release from toggling the bar.
        w.altAlone = false;
      }
      break;
    case Msg::Paint:
      if (g_links.drawFrame) g_links.drawFrame();
      break;
    case Msg::Close:
      // A close while minimised is told apart (2) from an ordinary one (1) for the button links.
      w.closeRequest = w.minimised ? 2 : 1;
      break;
    case Msg::Move:
      // Only a visible windowed window stores its position, so the settings keep the windowed
      // place.
      if (!w.minimised && !fullScreen()) {
        settings().ClientLeft = m.rect.left;
        settings().ClientTop = m.rect.top;
      }
      break;
    case Msg::Sizing:
      onSizing(m);
      break;
    case Msg::DisplayChange:
      computeGeometry();
      break;
    case Msg::KeyDown:
      // Any ordinary key cancels a lone Alt.
      w.altAlone = false;
      break;
    case Msg::SysKeyDown:
      if (m.key == vk::Menu) {
        w.altAlone = true;
        break;
      }
      w.altAlone = false;
      if (m.key == vk::Return) {
        // Alt+Enter: no wait loop sees the key.
        playerSetFullScreen(s.FullScreen == 0);
        m = WindowMessage{};
      } else if (m.key == vk::Space) {
        // Alt+Space opens the system menu.
        windowSystem().showSystemMenu();
      }
      break;
    case Msg::SysKeyUp:
      // Alt pressed and released alone toggles the pop-up bar (Alt+Enter does not).
      if (m.key == vk::Menu && w.altAlone && popupMenuInUse()) {
        // A lone Alt toggles between hidden (0) and Alt-shown (2).
        setMenuBarShown(w.menuBarShown == 0 ? 2 : 0);
      }
      // Releasing Alt always ends the lone state.
      if (m.key == vk::Menu) w.altAlone = false;
      break;
    case Msg::MouseMove:
      onMouseMove(m);
      break;
    case Msg::Command:
      dispatchMenuCommand(m.id);
      break;
    case Msg::SysCommand:
      dispatchSystemCommand(m.id);
      break;
    case Msg::FindResult:
      // The flag tells pollers that findText now holds the dialog's answer.
      w.findResultReady = 1;
      w.findText = m.text;
      break;
    default:
      break;
  }
}

bool windowPaused() {
  return (g_window.activity & 1) != 0 && (g_window.activity & 2) == 0;
}

// [queries] --------------------------------------------------------------------------------------

int32_t getPushKey(int32_t virtualKey) {
  if (!g_window.created) return 0;
  // A held key gives -128 and anything else gives 0; before the window exists the result is always
  // 0.
  return windowSystem().keys().isDown(virtualKey) ? -128 : 0;
}

WindowPoint cursorGamePos() {
  if (!g_window.created) return {};
  const WindowPoint p = windowSystem().cursorPos();
  const WindowPoint origin = windowSystem().clientOrigin();
  // The screen pointer is made client-relative before being mapped into game coordinates.
  return clientToGame({p.x - origin.x, p.y - origin.y});
}

void getDisplayPos(int32_t* x, int32_t* y) {
  // Converts in place, so both pointers must be valid.
  const WindowPoint client = gameToClient({*x, *y});
  *x = client.x;
  *y = client.y;
}

void resetMainWindow() {
  // The window is destroyed before its state is dropped; the links, cursor and math routines are
  // then reset too.
  if (g_window.created) windowSystem().destroy();
  g_window = MainWindowState{};
  g_links = ShellLinks{};
  resetCursor();
  resetMathRoutines();
}

// [commands] -------------------------------------------------------------------------------------

namespace {

void setWindowTextCommand(HostApi& api) {
  const std::string text(sjis::cutToByteLimit(api.argString(1), kClassNameLimit));
  // Once the window exists this sets the title. Before that, the text becomes the class name and
  // creates the window, and a failure ends the run.
  if (g_window.created) {
    windowSystem().setTitle(text);
    return;
  }
  g_window.windowClassName = text;
  if (!createMainWindow()) interp().exitFlag = 1;
}

void getPushKeyCommand(HostApi& api) {
  // Only the low byte of the key code is used; the result goes to argument 2.
  api.returnInt(2, getPushKey(api.argInt(1) & 0xFF));
}

void getCursorPosCommand(HostApi& api) {
  const WindowPoint p = cursorGamePos();
  api.returnInt(1, p.x);
  api.returnInt(2, p.y);
}

void setCursorPosCommand(HostApi& api) {
  // A CursorMove of 0 forbids moving the pointer.
  if (settings().CursorMove == 0 || !g_window.created) return;
  setCursorPos(api.argInt(1), api.argInt(2), api.argInt(3), true);
}

void setCursorCommand(HostApi& api) {
  // The name is stored even when no window exists yet.
  settings().CursorFile = std::string(api.argString(1));
  // Before the window exists the name is kept; the window loads it when it is created.
  if (g_window.created) loadCursor(settings().CursorFile);
}

void getCursorCommand(HostApi& api) {
  api.returnString(1, settings().CursorFile);
}

void findTextCommand(HostApi&) {
  // Only one find dialog at a time. The cleared flag keeps a previous answer from being read as
  // this one.
  if (!g_window.created || windowSystem().findDialogOpen()) return;
  g_window.findResultReady = 0;
  windowSystem().openFindDialog(kFindTextLimit);
}

void getCurrentDirectoryCommand(HostApi& api) {
  // When the data folder is empty, the process's current folder is returned.
  api.returnString(1, dataFolder().empty() ? fs::currentFolder() : dataFolder());
}

void systemMessageCommand(HostApi&) {
  // The arguments have been evaluated; that is all this command does.
}

constexpr CommandEntry kMainWindowCommands[] = {
    hostCommand("setWindowText", "v", setWindowTextCommand),
    hostCommand("getPushKey", "v%", getPushKeyCommand),
    hostCommand("getCursorPos", "%%", getCursorPosCommand),
    hostCommand("setCursorPos", "vvv", setCursorPosCommand),
    hostCommand("setCursor", "v", setCursorCommand),
    hostCommand("getCursor", "$", getCursorCommand),
    hostCommand("findText", "", findTextCommand),
    hostCommand("getCurrentDirectory", "$", getCurrentDirectoryCommand),
    CommandEntry{.name = "systemMessage",
                 .kind = CommandKind::Engine,
                 .hosts = CommandHosts::Native,
                 .shape = nullptr,
                 .impl = systemMessageCommand},
};

// What the event waits ask of the window: the pump step, activity, the pointer and its glide,
// the close request and the counts of aspect and full-screen switches.
void installButtonLinks() {
  ButtonLinks& l = buttonLinks();
  // Copies the stored message out and maps None, Message and Quit to 0, 1 and 2.
  l.pumpStep = [](WindowMessage& out) {
    const PumpResult r = pumpStep();
    out = g_window.message;
    return r == PumpResult::None ? 0 : r == PumpResult::Message ? 1 : 2;
  };
  // Active means bit 2 of activity.
  l.windowActive = [] { return (g_window.activity & 2) != 0; };
  l.windowPaused = windowPaused;
  l.pointer = cursorGamePos;
  l.gameToClient = gameToClient;
  l.checkCursorHiding = checkCursorHiding;
  // The glide stands for a thread of its own: it has moved on whenever a poll looks.
  l.gliding = [] {
    // Each poll advances the glide before asking whether it still runs.
    advanceCursorGlide();
    return cursorGlideRunning();
  };
  l.glideTo = [](int32_t x, int32_t y) {
    // The glide's speed is CursorMove times 4; nothing happens before the window exists.
    if (g_window.created) glideCursorToGame(x, y, settings().CursorMove * 4);
  };
  l.closeRequest = [] { return g_window.closeRequest; };
  // Returns the pending close request and clears it, so each request is taken once.
  l.takeCloseRequest = [] { return std::exchange(g_window.closeRequest, 0); };
  l.aspectChanges = [] { return geometry().aspectChangeCount; };
  l.fullScreenChanges = [] { return g_window.fullScreenChangeCount; };
  l.wheelStep = [] { return g_window.wheelStep; };
}

}  // namespace

// Registers the commands, the reset step and the button links that install fills in.
const EngineModule kMainWindowModule{.name = "main window",
                                     .commands = kMainWindowCommands,
                                     .reset = resetMainWindow,
                                     .install = installButtonLinks};

}  // namespace tsumugi
