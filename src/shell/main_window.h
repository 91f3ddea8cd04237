// The main window's behaviour: what the engine does with the window the window layer gives it.
// Owns: the window state (class name, tray and menu-bar states, activity, the message record the
// wait loops read, the close request, the find dialog's result), creating the window (with the
// one-copy and settings-program checks and the start-up choice of the math routines), the
// companion set-up of `screen`, the pump step and `nowMessage`, the window procedure (one
// function for every message the engine acts on), and the window commands. May include
// everything below the shell.
//
// Invariant: the message record holds the message the last pump step took, after the window
// procedure ran on it (which may clear it, as Alt+Enter does); a step that took nothing leaves it
// empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime/commands.h"
#include "platform/window.h"

namespace tsumugi {

struct MainWindowState {
  std::string windowClassName = "Script Engine";  // Shift-JIS, at most 255 bytes
  bool created = false;
  // Bit 0: minimised (into the tray when `TaskTray` is set), bit 1: maximised, bit 2: restored
  // from maximised (the sizing rule reads and clears it).
  int32_t trayState = 0;
  int32_t menuBarShown = 0;  // 0 hidden, 1 shown by the pointer, 2 shown by Alt
  int32_t menuFixed = 0;     // `WindowMenu` and `MenuLock1` both set
  int32_t activity = 0;      // bit 0: `SystemActive`; bit 1: the window is active
  int32_t wheelStep = 40;    // 120 / the wheel's scroll lines (3)
  bool minimised = false;
  bool maximised = false;
  WindowMessage message;
  int32_t closeRequest = 0;  // 1, or 2 when the window was minimised, after the close button
  int32_t fullScreenChangeCount = 0;  // the player toggled full screen (menu, Alt+Enter)
  int32_t findResultReady = 0;        // the find dialog asked to find `findText`
  std::string findText;               // Shift-JIS
  bool altAlone = false;              // Alt is down and no other key was pressed with it
};

MainWindowState& mainWindow();

// Creates the main window titled windowClassName; false after a report (or, for a second copy,
// silently) when the run must end. Runs the start-up choice of the math routines.
bool createMainWindow();
// The companion set-up (the first step of `screen`): wheel step, system menu, menu bar state.
void setUpCompanions();

// The engine's pump step: takes one message if any, runs the window procedure on it and leaves it
// in the message record. Quit sets the exit flag.
enum class PumpResult { None, Message, Quit };
PumpResult pumpStep();
// nowMessage: 0 when nothing was pending or the message was the quit, else 1.
int32_t nowMessage();

// What the window does with one message (the record may be cleared).
void windowProcedure(WindowMessage& m);

// The menu bar's presentation after a change of state: a strip when fixed in window mode, a bar
// over the picture while shown, else hidden; rebuilt with the current labels.
void refreshMenuBar();
// The pop-up bar is in use: `WindowMenu` set and either full screen or not fixed.
bool popupMenuInUse();

// The window is paused: `SystemActive` set and the window inactive (the wait loops only pump).
bool windowPaused();

// getPushKey: -128 while the key is down, else 0.
int32_t getPushKey(int32_t virtualKey);
// getCursorPos: the pointer in game coordinates. getDisplayPos: game coordinates to client
// coordinates, in place.
WindowPoint cursorGamePos();
void getDisplayPos(int32_t* x, int32_t* y);

void resetMainWindow();

// setWindowText, getPushKey, getCursorPos, setCursorPos, setCursor, getCursor, findText,
// getCurrentDirectory, systemMessage. Its install step fills the buttons' links (the pump step,
// activity, the pointer and its glide, the close request, the aspect and full-screen counts).
extern const EngineModule kMainWindowModule;

}  // namespace tsumugi
