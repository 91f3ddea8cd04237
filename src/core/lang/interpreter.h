// The interpreter: its state and the loop over token pairs.
// Owns: the three script slots, the cursor and resume flag, the exit flag, the script-switch
// request and pending label, the call and loop stacks' storage, the subroutine and host-function
// tables, the native error context, start-up and shutdown. Reaches the layers above only through
// core/runtime/hooks.h. May include core/lang, core/runtime, persist and platform.
//
// Cursor invariant: jumps never move the cursor directly. They set the line to target - 1, the
// token index, and the resume flag; the loop advances the line once and resumes at that token.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/lang/script.h"
#include "core/lang/variables.h"
#include "core/runtime/commands.h"
#include "core/runtime/hooks.h"

namespace tsumugi {

// How the loop takes up the current line: from token 0, or at the cursor's token (set by every
// jump), or at the token with the pending label still to run (stopMode, restores).
enum class Resume : int32_t { NextLine = 0, AtToken = 1, AtTokenWithLabel = 2 };

// What a jump is looking for; it ends at the first text line that meets it.
enum class JumpMode : int32_t { Off = 0, NextUnread = 1, Backlog = 2, TargetLine = 4 };

// The if-chain state of one call depth.
enum class Branch : int32_t {
  None = 0,   // no if chain open
  Taken = 1,  // a branch of the chain was taken: the rest of the chain is passed over
  Open = 2,   // an if chain is open and no branch has been taken yet
};

struct ScriptSlot {
  ScriptContent lines;
  std::string displayName;  // "script/0.txt", "script/1.txt", or the base-32 hash text
  uint64_t hash = 0;
};

// One active subroutine call.
struct CallFrame {
  int32_t returnLine = 0;
  int32_t returnToken = 0;
  int32_t savedLoopDepth = 0;              // the caller's subroutine loop depth
  uint64_t callerHash = 0;                 // the caller's script
  int32_t callerLine = 0;                  // the line the call was made on (for error reports)
  const std::string* savedName = nullptr;  // the subroutine name in force in the caller
};

// One open `for` loop.
struct LoopRecord {
  int32_t bodyLine = 0;
  int32_t bodyToken = 0;
  int32_t exitLine = -1;
  int32_t exitToken = -1;
  // The loop's variable, looked up again at every step so an erased variable is never touched;
  // `found` is what the last look-up gave, taken again while the variable generation is
  // `foundGeneration` (see variables.h).
  VariableKey variable;
  int32_t* found = nullptr;
  uint64_t foundGeneration = 0;
  int32_t end = 0;
  int32_t step = 1;
  bool ascending = true;
};

struct Interpreter {
  std::array<ScriptSlot, 3> slots;
  uint64_t jumpFileHash = 0;

  int32_t slot = 0;
  int32_t line = 0;
  int32_t token = 0;
  int32_t tokenCount = 0;
  Resume resumeFlag = Resume::NextLine;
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
  JumpMode jumpMode = JumpMode::Off;
  uint32_t startTime = 0;

  // Subroutine call data: the argument text of the defined-command call in progress (at most
  // 255 bytes) and the name of the subroutine being executed (null outside one).
  std::string subroutineArgs;
  const std::string* subroutineName = nullptr;

  // Call frames, the branch state of each call depth (grown with the call depth), and the open
  // loops: loops.size() is the total loop depth, of which subroutineLoopDepth were opened inside
  // the current subroutine.
  std::vector<CallFrame> callStack;
  std::vector<Branch> branchState = std::vector<Branch>(8, Branch::None);
  std::vector<LoopRecord> loops;
  int32_t subroutineLoopDepth = 0;

  std::unordered_set<uint32_t> subroutines;
  std::unordered_map<uint32_t, HostFunctionEntry> hostFunctions;
};

namespace interpreter_detail {
extern Interpreter interpreter;
}
// The process-wide interpreter.
inline Interpreter& interp() {
  return interpreter_detail::interpreter;
}

// The jump end: the mode system's hook, or by default jump mode off and the restore completion.
void endJump();

// Runs the loop from the cursor until the slot's end, the exit flag or a stop from the
// message-line routine.
void runInterpreterLoop();

// The whole engine: initialisation in order, the loop, shutdown. 1 after a normal end, 0 when
// initialisation failed (the error has been shown).
int runEngine();
// Its parts: start-up up to the loop (false when it failed), and shutdown after the loop.
bool startEngine();
void shutdownEngine();

// The interpreter's reset (part of resetEngine): every table and all interpreter state cleared,
// the scripts and archives released, and the native error context installed again.
void resetInterpreter();

// The language's own modules, in the order the engine registers them: the interpreter (no
// commands; its reset), then the core language command modules, then the jump-mode commands.
extern const EngineModule kInterpreterModule;

}  // namespace tsumugi
