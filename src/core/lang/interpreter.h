// The interpreter: its state, the command tables and the loop over token pairs.
// Owns: the three script slots, the cursor and resume flag, the exit flag, the script-switch
// request and pending label, the call and loop stacks' storage, the command, subroutine,
// host-function and label tables, and the hooks later subsystems fill (the message-line routine,
// the mode rules). May include core/script, core/error, persist and platform.
//
// Cursor invariant: jumps never move the cursor directly. They set the line to target - 1, the
// token index, and the resume flag; the loop advances the line once and resumes at that token.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/lang/script.h"
#include "core/lang/variables.h"

namespace tsumugi {

// A native command handler: the statement's argument text (its length governs; not
// NUL-terminated in general).
using NativeHandler = void (*)(std::string_view args);

struct ScriptSlot {
  ScriptContent lines;
  std::string displayName;  // "script/0.txt", "script/1.txt", or the base-32 hash text
  uint64_t hash = 0;
};

// One active subroutine call.
struct CallFrame {
  int32_t returnLine = 0;
  int32_t returnToken = 0;
  int32_t returnResume = 0;      // resume flag to restore the position with
  int32_t savedLoopDepth = 0;    // the caller's subroutine loop depth
  uint64_t callerHash = 0;       // the caller's script
  int32_t callerLine = 0;        // the line the call was made on (for error reports)
  const std::string* savedName = nullptr;  // the subroutine name in force in the caller
};

// One open `for` loop.
struct LoopRecord {
  int32_t bodyLine = 0;
  int32_t bodyToken = 0;
  int32_t exitLine = -1;
  int32_t exitToken = -1;
  // The loop's variable, looked up again at every step so an erased variable is never touched.
  VariableKey variable;
  int32_t end = 0;
  int32_t step = 1;
  bool ascending = true;
};

struct HostFunctionEntry {
  std::string name;
  int32_t resultKind = 0;  // 0 none, 1 integer, 2 string
  int32_t host = 0;        // 2 Lua, 3 Squirrel
};

struct Interpreter {
  std::array<ScriptSlot, 3> slots;
  uint64_t jumpFileHash = 0;

  int32_t slot = 0;
  int32_t line = 0;
  int32_t token = 0;
  int32_t tokenCount = 0;
  int32_t resumeFlag = 0;   // 0 next line from token 0; 1 resume at token; 2 also pending label
  int32_t exitFlag = 0;
  int32_t forSkip = 0;
  int32_t forSkipNesting = 0;
  int32_t switchRequest = 0;  // 0 none; 1..3 slot 0..2; 4 load the jump file into slot 2
  uint32_t pendingLabel = 0;
  uint32_t preMessLabel = 0;
  uint32_t sufMessLabel = 0;
  int32_t lastPreMessagedLine = -1;
  int32_t lastTextLine = -1;
  uint32_t resumePosition = 0;
  uint64_t restoreHash = 0;
  int32_t restoreLine = 0;
  int32_t jumpMode = 0;  // 0 off, 1 next unread text, 2 backlog jump, 4 target line
  uint32_t startTime = 0;

  // Subroutine call data: the argument text of the defined-command call in progress (at most
  // 255 bytes) and the name of the subroutine being executed (null outside one).
  std::string subroutineArgs;
  const std::string* subroutineName = nullptr;

  // Call frames, the branch state of each call depth (0 none, 2 an if chain open with no branch
  // taken, 1 a branch taken; grown with the call depth), and the open loops: loops.size() is the
  // total loop depth, of which subroutineLoopDepth were opened inside the current subroutine.
  std::vector<CallFrame> callStack;
  std::vector<int32_t> branchState = std::vector<int32_t>(8, 0);
  std::vector<LoopRecord> loops;
  int32_t subroutineLoopDepth = 0;

  std::unordered_map<uint32_t, NativeHandler> commands;
  std::unordered_set<uint32_t> subroutines;
  std::unordered_map<uint32_t, HostFunctionEntry> hostFunctions;
};

Interpreter& interp();

// The message-line routine of the message window: given a text line, the first-token lengths of
// the next two lines (0 where there is none) and the resume position, returns 0 to stop the
// interpreter. `shown` tells whether the routine left a message shown (the post-message label
// runs only then).
struct MessageLineResult {
  int goOn = 1;
  bool shown = false;
};
using MessageLineRoutine =
    std::function<MessageLineResult(std::string_view text, uint32_t nextLength, uint32_t afterNextLength,
                                    uint32_t resumePosition)>;
void setMessageLineRoutine(MessageLineRoutine routine);  // empty = pass text lines over

// The mode rules that the already-read bookkeeping triggers. Each is optional.
struct ModeHooks {
  std::function<void(int32_t readFlag)> publishReadFlag;  // the already-read state of the text
  std::function<void()> unreadText;                       // skip-on-read stops
  std::function<void()> readText;                         // read text met; may start skipping
  std::function<void()> jumpEnd;         // ends a jump; without a hook: jump mode 0, restore completion
  std::function<void()> stopAutoAndSkip; // stops a running auto or skip mode
  std::function<void()> commitAll;       // makes pending sprite state visible
};
ModeHooks& modeHooks();
// The jump end: the mode system's hook, or by default jump mode 0 and the restore completion.
void endJump();

// Calls a function declared with funcLua/funcSqu (the host-script bridge installs it).
using HostFunctionBridge = void (*)(const HostFunctionEntry& entry, std::string_view args);
HostFunctionBridge hostFunctionBridge();
void setHostFunctionBridge(HostFunctionBridge bridge);

// Steps run at shutdown, before the tables are cleared (e.g. writing the settings file).
void addShutdownStep(void (*step)());

// Registers a native command under the CRC-32 of its name (replacing one of the same hash).
void registerCommand(const char* name, NativeHandler handler);

// Runs the loop from the cursor until the slot's end, the exit flag or a stop from the
// message-line routine.
void runInterpreterLoop();

// The whole engine: initialisation in order, the loop, shutdown. 1 after a normal end, 0 when
// initialisation failed (the error has been shown).
int runEngine();
// Its parts: start-up up to the loop (false when it failed), and shutdown after the loop.
bool startEngine();
void shutdownEngine();

// Clears every table and all interpreter state (shutdown, and between tests).
void resetInterpreter();

}  // namespace tsumugi
