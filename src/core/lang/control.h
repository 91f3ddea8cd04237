// Jumps, calls and script switches: the primitives every control-flow command and the
// interpreter loop share.
// Owns: the jump primitive, label jumps and calls with their call frames, script-switch requests
// and the restore completion. May include core/lang and core/runtime.
#pragma once

#include <cstdint>

#include "core/lang/interpreter.h"
#include "core/lang/script.h"

namespace tsumugi {

// The jump primitive: line L, token T, resume flag 1 (the loop advances the line once).
void jumpTo(int32_t line, int32_t token);

// Requests the switch to the script with this hash: slot 0 or 1 for "script/0.txt" and
// "script/1.txt", slot 2 as loaded when it already holds the file, else slot 2 reloaded.
void requestScriptSwitch(uint64_t hash);

// Jumps to a label (its line, token 0) and requests the switch to its file.
void jumpToLabel(const LabelRecord& label);

// Calls a label as a subroutine: pushes a frame returning after the current statement, then
// jumps to it. False (nothing done) when the label does not exist, or after reporting a call
// nested deeper than kMaxCallDepth (a runaway recursion, not a story).
inline constexpr size_t kMaxCallDepth = 100000;
bool callLabel(uint32_t labelHash);
bool callLabel(const LabelRecord& label);

// Pops the innermost frame (dropping the loops opened inside the subroutine and restoring the
// caller's loop depth and subroutine name) without jumping. False when no call is active.
bool popCallFrame(CallFrame& frame);

// Pops the innermost frame and jumps back to its return position in the caller's script.
// False when no call is active.
bool returnFromCall();

// Called after a restore or at the end of a jump: token 0, resume flag 1, switch to slot 0 and,
// when the label "load_lb" exists, make it the pending label.
void restoreCompletion();

// The hashes of the two fixed scripts.
uint64_t startScriptHash();   // "script/0.txt"
uint64_t secondScriptHash();  // "script/1.txt"

}  // namespace tsumugi
