/*
 * Moves the interpreter shared through interp() between lines, labels and scripts. jumpTo sets the
 * position, and requestScriptSwitch sets switchRequest, which the interpreter loop acts on. Label
 * jumps and calls always set the position before requesting the switch. callLabel pushes a
 * CallFrame recording where to come back and the caller's loop depth and subroutine name.
 * returnFromCall pops it with popCallFrame and jumps back into the caller's script.
 */
#include "core/lang/control.h"

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/error.h"

namespace tsumugi {

uint64_t startScriptHash() {
  // Function-local static: the hash is computed once, on the first call.
  static const uint64_t h = crc64("script/0.txt");
  return h;
}

uint64_t secondScriptHash() {
  static const uint64_t h = crc64("script/1.txt");
  return h;
}

void jumpTo(int32_t line, int32_t token) {
  Interpreter& in = interp();
  // Stored one line early; callers that pair this with the loop's one advance land on line itself.
  in.line = line - 1;
  in.token = token;
  in.resumeFlag = Resume::AtToken;
}

void requestScriptSwitch(uint64_t hash) {
  Interpreter& in = interp();
  // switchRequest codes: 1 and 2 the two fixed scripts, 3 slot 2 as already loaded, 4 slot 2
  // reloaded.
  if (hash == startScriptHash()) {
    in.switchRequest = 1;
  } else if (hash == secondScriptHash()) {
    in.switchRequest = 2;
  } else if (hash == in.jumpFileHash && in.slots[2].hash == hash) {
    in.switchRequest = 3;
  } else {
    in.jumpFileHash = hash;
    in.slots[2].displayName = scriptDisplayName(hash);
    in.switchRequest = 4;
  }
}

void jumpToLabel(const LabelRecord& label) {
  jumpTo(label.line, 0);
  requestScriptSwitch(label.fileHash);
}

bool callLabel(const LabelRecord& label) {
  Interpreter& in = interp();
  // Checked before anything changes, so a refused call leaves the stack and position as they were.
  if (in.callStack.size() >= kMaxCallDepth) {
    errorc(TSU_SJIS("サブルーチンの呼び出しが深すぎます"));
    return false;
  }
  CallFrame frame;
  if (in.token + 2 < in.tokenCount) {
    frame.returnLine = in.line - 1;
    frame.returnToken = in.token + 2;
  } else {
    frame.returnLine = in.line;
    frame.returnToken = 0;
  }
  frame.savedLoopDepth = in.subroutineLoopDepth;
  frame.callerHash = in.slots[in.slot].hash;
  frame.callerLine = in.line;
  frame.savedName = in.subroutineName;
  // Reset so popCallFrame drops only loops opened inside this subroutine.
  in.subroutineLoopDepth = 0;
  in.callStack.push_back(frame);
  // branchState is kept at least one entry longer than callStack; new entries start as
  // Branch::None.
  if (in.branchState.size() <= in.callStack.size())
    in.branchState.resize(in.callStack.size() + 1, Branch::None);
  jumpToLabel(label);
  return true;
}

bool callLabel(uint32_t labelHash) {
  const LabelRecord* label = findLabel(labelHash);
  // An unknown label gives false with no report.
  return label && callLabel(*label);
}

bool popCallFrame(CallFrame& frame) {
  Interpreter& in = interp();
  if (in.callStack.empty()) return false;
  // Loops left open inside the subroutine are dropped with it.
  for (int32_t i = 0; i < in.subroutineLoopDepth && !in.loops.empty(); ++i) in.loops.pop_back();
  frame = in.callStack.back();
  in.callStack.pop_back();
  in.subroutineLoopDepth = frame.savedLoopDepth;
  in.subroutineName = frame.savedName;
  // Emptying the stack clears the name whatever the frame had saved.
  if (in.callStack.empty()) in.subroutineName = nullptr;
  return true;
}

bool returnFromCall() {
  CallFrame frame;
  if (!popCallFrame(frame)) return false;
  // The +1 undoes the line stored one early in callLabel.
  jumpTo(frame.returnLine + 1, frame.returnToken);
  requestScriptSwitch(frame.callerHash);
  return true;
}

void restoreCompletion() {
  Interpreter& in = interp();
  in.token = 0;
  in.resumeFlag = Resume::AtToken;
  in.switchRequest = 1;
  static const uint32_t loadLb = crc32("load_lb");
  // The label hash is computed once; pendingLabel is left untouched when "load_lb" does not exist.
  if (findLabel(loadLb)) in.pendingLabel = loadLb;
}

}  // namespace tsumugi
