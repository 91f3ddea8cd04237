// The seam upward: the one record through which the language reaches the layers above it.
// Owns: `EngineHooks`, the process-wide instance, and the calls that apply each hook or its
// default. The language (core/lang, core/builtins) and persist call these; the window shell, the
// display geometry, the settings file, the message window, the mode system, the sprite table and
// the host bridges fill them in. Includes nothing of the engine.
//
// Every hook is optional: an empty member means "that layer is not there" and the call below it
// gives the documented default, so the language runs headless and in tests with none installed.
// Hooks are installed and called on the main thread only. resetEngine() empties them all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tsumugi {

// Which host a call comes from (the calling-host scalar of the host operation table).
enum class Host : int32_t { Native = 1, Lua = 2, Squirrel = 3 };

// A function declared with funcLua / funcSqu, callable as a command from the native script.
struct HostFunctionEntry {
  enum class Result : int32_t { None = 0, Integer = 1, String = 2 };
  std::string name;
  Result result = Result::None;
  Host host = Host::Lua;
};

// What the message window's line routine tells the interpreter: goOn false stops the loop;
// `shown` tells whether a message was left shown (the post-message label runs only then).
struct MessageLineResult {
  bool goOn = true;
  bool shown = false;
};

struct EngineHooks {
  // The main window's message pump as the waiting commands use it: handles every pending window
  // message and returns true when a quit request was among them (the caller then sets the exit
  // flag). Installed by the main window when it is created. None: no messages, no quit.
  std::function<bool()> pumpMessages;

  // The factor between the story's game size and the size the scene is rendered at, which
  // `screen` fixes. Installed by the display geometry. None: 1.0 (no high-resolution pictures).
  std::function<double()> displayScaleFactor;

  // The main window's part of every message box the engine shows (button captions, cursor
  // visibility, centring on the window). Installed by the main window. None: nothing to prepare.
  std::function<void()> prepareMessageBox;

  // The message window's line routine: given a text line, the first-token lengths of the next
  // two lines (0 where there is none) and the resume position. Installed by the message window.
  // None: text lines are passed over (nothing is shown and nothing stops).
  std::function<MessageLineResult(std::string_view text, uint32_t nextLength,
                                  uint32_t afterNextLength, uint32_t resumePosition)>
      messageLine;

  // The mode rules the already-read bookkeeping and the jump commands trigger. Installed by the
  // mode system (auto, skip, jump modes); commitAll by the sprite table. Each one: none = no-op,
  // except jumpEnd, whose default (jump mode off and the restore completion) the interpreter runs.
  std::function<void(int32_t readFlag)> publishReadFlag;  // the already-read state of the text
  std::function<void()> unreadText;                       // unread text met: skip-on-read stops
  std::function<void()> readText;                         // read text met: may start skipping
  std::function<void()> jumpEnd;                          // ends a jump
  std::function<void()> stopAutoAndSkip;                  // stops a running auto or skip mode
  std::function<void()> commitAll;                        // makes pending sprite state visible

  // Calls a function declared with funcLua / funcSqu with the statement's argument text.
  // Installed by the Lua and Squirrel bridges. None: such a name is an unknown command.
  std::function<void(const HostFunctionEntry& entry, std::string_view args)> callHostFunction;

  // Builds the report text of errorc (the message plus the calling host's context lines). The
  // interpreter installs the native script's context at start-up and on every reset; a bridge
  // installs its stack context while its VM runs and puts the previous one back after. None:
  // the message alone.
  std::function<std::string(std::string_view message)> errorContext;
};

EngineHooks& hooks();

// Installs `fn` into `hook` unless one is installed already: a module's install step keeps what
// a test put there before start-up.
template <class Hook, class Fn>
void installHook(Hook& hook, Fn&& fn) {
  if (!hook) hook = std::forward<Fn>(fn);
}

// --- Each hook applied, with its default ---------------------------------------------------------

inline bool pumpMessages() {
  return hooks().pumpMessages ? hooks().pumpMessages() : false;
}
inline double displayScaleFactor() {
  return hooks().displayScaleFactor ? hooks().displayScaleFactor() : 1.0;
}
inline void prepareMessageBox() {
  if (hooks().prepareMessageBox) hooks().prepareMessageBox();
}
inline void stopAutoAndSkip() {
  if (hooks().stopAutoAndSkip) hooks().stopAutoAndSkip();
}
inline void commitAll() {
  if (hooks().commitAll) hooks().commitAll();
}

}  // namespace tsumugi
