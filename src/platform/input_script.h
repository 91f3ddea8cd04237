// The input script of headless runs: what the player does, at chosen virtual times.
// Owns: parsing the script's text. One instruction per line; blank lines and lines starting with
// "#" are ignored. Dialog answers, taken by the dialogs in the order they come:
//   box ANSWER        answer the next message box with ANSWER (ok, cancel, yes, no)
//   list CHOICE       answer the next list dialog: a row number (from 0) to accept that row,
//                     "none" to accept with nothing selected, "close" to close it
// The headless monitor (once, anywhere):
//   monitor W H [HZ]  the monitor's size (default 1920 1080) and refresh rate (default 60)
// Input to the main window, in the order written. Each is taken by the message pump at the next
// wait after the one before it, or, with the prefix "at MS", once the virtual clock has reached
// MS milliseconds since the start (and the one before it was taken):
//   move X Y              the pointer to client position (X, Y)
//   click [X Y] [BUTTON]  a move (when X Y are given), a press and a release; BUTTON is left
//                         (default), right or middle
//   down [BUTTON], up [BUTTON]  a press or a release where the pointer is
//   wheel N               N notches (120 each) away from the user; negative: towards
//   key NAME              a press and a release; keydown NAME, keyup NAME: one of them. NAME:
//                         Enter, Escape, Space, Tab, Backspace, Shift, Ctrl, Alt, Left, Up,
//                         Right, Down, PageUp, PageDown, Home, End, Insert, Delete, F1-F24, A-Z,
//                         0-9, or a virtual-key code of two or three digits. A key held by
//                         keydown repeats (further key-down messages) 500 ms after its press,
//                         then every 33 ms, until its keyup, another key's press or a blur
//   drop FILE             a file dropped on the window (the rest of the line, UTF-8)
//   close                 the close button
//   quit                  the system ends the program
//   menu ID, sysmenu ID   a choice in the menu bar or the system menu
//   find TEXT             "find next" in the find dialog (the rest of the line, UTF-8)
//   focus, blur           the window becomes active or inactive
//   minimise, maximise, restore
// Unknown instructions are errors (reported with their line number), so a script written for a
// later engine version fails loudly instead of being half obeyed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace tsumugi {

struct InputAction {
  enum class Kind : uint8_t {
    Move,
    ButtonDown,
    ButtonUp,
    Wheel,
    KeyDown,
    KeyUp,
    Drop,
    Close,
    Quit,
    Menu,
    SystemMenu,
    Find,
    Focus,
    Blur,
    Minimise,
    Maximise,
    Restore,
  };
  enum class Button : uint8_t { Left, Right, Middle };

  Kind kind = Kind::Move;
  bool timed = false;  // taken once the virtual clock reaches `at`; else at the next wait
  uint32_t at = 0;
  int32_t x = 0;  // Move
  int32_t y = 0;
  Button button = Button::Left;
  int32_t key = 0;    // virtual-key code
  int32_t value = 0;  // Wheel: notches; Menu, SystemMenu: the id
  std::string text;   // Drop, Find: Shift-JIS
};

struct InputScript {
  std::vector<MessageBoxAnswer> boxAnswers;
  std::vector<ListDialogChoice> listChoices;
  std::vector<InputAction> actions;
  int32_t monitorWidth = 1920;
  int32_t monitorHeight = 1080;
  int32_t monitorRate = 60;
};

// Parses an input script; false with `error` ("line N: ...") on a malformed line.
bool parseInputScript(std::string_view text, InputScript& out, std::string& error);

}  // namespace tsumugi
