// The control-flow commands.
//
// Loop invariant: interp().loops holds the open loops innermost last; loops.size() is the total
// loop depth and interp().subroutineLoopDepth how many of them the current subroutine opened
// (return drops exactly those). A loop whose `next` has not run yet has exit line -1; `break`
// and `continue` then leave through the for-skip flag, which makes the interpreter pass over
// everything up to the matching `next`.
#include "core/builtins/control_commands.h"

#include "core/lang/control.h"
#include "core/convert/convert.h"
#include "core/runtime/error.h"
#include "core/lang/expression.h"
#include "core/runtime/host_api.h"
#include "core/lang/interpreter.h"
#include "core/lang/native_args.h"
#include "core/lang/script.h"

namespace tsumugi {

namespace {

Interpreter& in() { return interp(); }

int32_t& branchState() {
  Interpreter& i = in();
  if (i.branchState.size() <= i.callStack.size()) i.branchState.resize(i.callStack.size() + 1, 0);
  return i.branchState[i.callStack.size()];
}

void skipRestOfLine() { jumpTo(in().line + 1, 0); }

// The position after the current statement: the next statement of this line, else the next line.
void positionAfterStatement(int32_t& line, int32_t& token) {
  if (in().token + 2 < in().tokenCount) {
    line = in().line;
    token = in().token + 2;
  } else {
    line = in().line + 1;
    token = 0;
  }
}

// --- conditions --------------------------------------------------------------------------------

bool conditionHolds(std::string_view condition) { return evaluateArgument(condition).number != 0; }

// The shared part of `if` and `elseif`: an empty condition is reported, a true one takes the
// branch and goes on with the line, anything else skips the rest of the line.
void takeBranchIf(std::string_view condition) {
  if (condition.empty()) {
    errorc(TSU_SJIS("式が不正です"));
    skipRestOfLine();
  } else if (conditionHolds(condition)) {
    branchState() = 1;
  } else {
    skipRestOfLine();
  }
}

void ifCommand(std::string_view args) {
  setErrorCommandName("if");
  branchState() = 2;
  takeBranchIf(args);
}

void elseifCommand(std::string_view args) {
  setErrorCommandName("elseif");
  if (branchState() == 1) {
    skipRestOfLine();
  } else {
    takeBranchIf(args);
  }
}

void elseCommand(std::string_view) {
  setErrorCommandName("else");
  if (branchState() == 1) skipRestOfLine();
}

// --- loops -------------------------------------------------------------------------------------

void popLoop() {
  Interpreter& i = in();
  if (!i.loops.empty()) i.loops.pop_back();
  if (i.subroutineLoopDepth > 0) --i.subroutineLoopDepth;
  if (i.loops.empty()) i.subroutineLoopDepth = 0;
}

// The innermost loop, or null after reporting that none is open.
LoopRecord* innermostLoop() {
  Interpreter& i = in();
  if (i.loops.empty()) {
    errorc(TSU_SJIS("対応する for がありません"));
    return nullptr;
  }
  return &i.loops.back();
}

// Adds the step to the loop variable; false when the loop has ended (or its variable is gone,
// which is reported and ends the loop too).
bool stepLoop(LoopRecord& loop) {
  int32_t* var = findIntVariable(loop.variable);
  if (!var) {
    errorc(intVariableMessage());
    return false;
  }
  *var = static_cast<int32_t>(static_cast<uint32_t>(*var) + static_cast<uint32_t>(loop.step));
  return loop.ascending ? *var <= loop.end : *var >= loop.end;
}

void forCommand(std::string_view args) {
  setErrorCommandName("for");
  std::vector<std::string_view> pieces = splitQuoted(args, ',');
  if (pieces.size() != 3 && pieces.size() != 4) {
    errorc(argumentCountMessage());
    return;
  }
  LoopRecord loop;
  if (!resolveIntReferenceKey(pieces[0], loop.variable)) {
    errorc(intVariableMessage());
    return;
  }
  int32_t start = truncateToInt32(evaluateArgument(pieces[1]).number);
  loop.end = truncateToInt32(evaluateArgument(pieces[2]).number);
  loop.step = pieces.size() == 4 ? truncateToInt32(evaluateArgument(pieces[3]).number) : 1;
  loop.ascending = loop.step >= 0;
  positionAfterStatement(loop.bodyLine, loop.bodyToken);
  Interpreter& i = in();
  i.loops.push_back(loop);
  ++i.subroutineLoopDepth;
  if (int32_t* var = findIntVariable(loop.variable)) *var = start;
  if ((loop.step > 0 && loop.end < start) || (loop.step < 0 && start < loop.end)) {
    i.forSkip = 1;
    i.forSkipNesting = 0;
  }
}

void nextCommand(std::string_view) {
  setErrorCommandName("next");
  Interpreter& i = in();
  if (i.forSkip) {
    popLoop();
    i.forSkip = 0;
    return;
  }
  LoopRecord* loop = innermostLoop();
  if (!loop) return;
  if (!stepLoop(*loop)) {
    popLoop();
    return;
  }
  if (loop->exitLine < 0) positionAfterStatement(loop->exitLine, loop->exitToken);
  jumpTo(loop->bodyLine, loop->bodyToken);
}

void breakCommand(std::string_view) {
  setErrorCommandName("break");
  LoopRecord* loop = innermostLoop();
  if (!loop) return;
  if (loop->exitLine < 0) {
    in().forSkip = 1;
    in().forSkipNesting = 0;
    return;
  }
  jumpTo(loop->exitLine, loop->exitToken);
  popLoop();
}

void continueCommand(std::string_view) {
  setErrorCommandName("continue");
  LoopRecord* loop = innermostLoop();
  if (!loop) return;
  if (stepLoop(*loop)) {
    jumpTo(loop->bodyLine, loop->bodyToken);
  } else if (loop->exitLine >= 0) {
    jumpTo(loop->exitLine, loop->exitToken);
    popLoop();
  } else {
    in().forSkip = 1;
    in().forSkipNesting = 0;
  }
}

// --- labels and subroutines --------------------------------------------------------------------

// Evaluates a label expression; the label's hash is the CRC-32 of the text after its first byte.
// Reports "<text>ラベルが存在しません" when there is no such label.
const LabelRecord* findLabelFromExpression(std::string_view args, std::string* textOut = nullptr) {
  ArgValue v = evaluateArgument(args);
  std::string text = v.type == kTypeNumber && v.text.empty() ? std::string() : v.text;
  if (textOut) *textOut = text;
  const LabelRecord* label = text.empty() ? nullptr : findLabel(crc32(std::string_view(text).substr(1)));
  if (!label) errorc(text + TSU_SJIS("ラベルが存在しません"));
  return label;
}

void gotoCommand(std::string_view args) {
  setErrorCommandName("goto");
  if (const LabelRecord* label = findLabelFromExpression(args)) jumpToLabel(*label);
}

void gosubCommand(std::string_view args) {
  setErrorCommandName("gosub");
  if (const LabelRecord* label = findLabelFromExpression(args)) callLabel(*label);
}

void returnCommand(std::string_view args) {
  setErrorCommandName("return");
  if (in().callStack.empty()) {
    errorc(TSU_SJIS("gosub が一度も実行されていません"));
    return;
  }
  ArgValue v = evaluateArgument(args);
  if (v.type == kTypeString && !v.text.empty()) {
    const LabelRecord* label = findLabel(crc32(std::string_view(v.text).substr(1)));
    if (!label) {
      // Reported while the call is still active, then a plain return.
      errorc(v.text + TSU_SJIS("ラベルが存在しません"));
      returnFromCall();
      return;
    }
    CallFrame frame;
    popCallFrame(frame);
    jumpToLabel(*label);
    return;
  }
  if (v.type == kTypeNumber) errorc(TSU_SJIS("return の引数はラベルです"));
  returnFromCall();
}

void defsubCommand(std::string_view args) {
  setErrorCommandName("defsub");
  std::string_view name = trimSpace(args);
  if (findLabel(crc32(name))) {
    in().subroutines.insert(crc32(name));
  } else {
    errorc(std::string(name) + TSU_SJIS("ラベルが存在しません"));
  }
}

void undefsubCommand(std::string_view args) {
  setErrorCommandName("undefsub");
  std::string_view name = trimSpace(args);
  if (!in().subroutines.erase(crc32(name))) errorc(std::string(name) + TSU_SJIS("登録されていません"));
}

void getParamCommand(std::string_view args) {
  setErrorCommandName("getParam");
  fetchParameters(args, in().subroutineArgs);
}

void labelExistCommand(std::string_view args) {
  setErrorCommandName("labelExist");
  std::vector<std::string_view> pieces;
  if (!nativeArguments(args, 2, 2, pieces)) return;
  int32_t* result = intResult(pieces[0]);
  if (!result) return;
  ArgValue v = evaluateArgument(pieces[1]);
  *result = v.type == kTypeString && !v.text.empty() && findLabel(crc32(std::string_view(v.text).substr(1))) ? 1 : 0;
}

void endCommand(HostApi& api) {
  if (!beginCommand(api, "end", "")) return;
  api.endProgram();
}

// --- jump modes --------------------------------------------------------------------------------

void fileJumpCommand(HostApi& api) {
  if (!beginCommand(api, "fileJump", "sv")) return;
  std::string_view path = api.argStringLen(1);
  int32_t line = api.argInt(2);
  if (path.empty() || line == 0) {
    errorc(TSU_SJIS("ファイルか行数が不正です"));
    return;
  }
  Interpreter& i = in();
  i.restoreHash = crc64(path);
  i.restoreLine = line - 1;
  i.pendingLabel = 0;
  i.jumpMode = 4;
}

void setJumpCommand(HostApi& api) {
  if (!beginCommand(api, "setJump", "")) return;
  if (modeHooks().stopAutoAndSkip) modeHooks().stopAutoAndSkip();
  in().jumpMode = 1;
}

void stopModeCommand(HostApi& api) {
  if (!beginCommand(api, "stopMode", "")) return;
  if (modeHooks().stopAutoAndSkip) modeHooks().stopAutoAndSkip();
  if (in().jumpMode != 0) {
    if (modeHooks().commitAll) modeHooks().commitAll();
    endJump();
    in().resumeFlag = 2;
  }
}

}  // namespace

void registerControlCommands() {
  registerCoreHostCommand<endCommand>("end");
  registerCommand("for", forCommand);
  registerCommand("next", nextCommand);
  registerCommand("break", breakCommand);
  registerCommand("continue", continueCommand);
  registerCommand("if", ifCommand);
  registerCommand("elseif", elseifCommand);
  registerCommand("else", elseCommand);
  registerCommand("defsub", defsubCommand);
  registerCommand("undefsub", undefsubCommand);
  registerCommand("getParam", getParamCommand);
  registerCommand("goto", gotoCommand);
  registerCommand("gosub", gosubCommand);
  registerCommand("return", returnCommand);
  registerCommand("labelExist", labelExistCommand);
}

void registerJumpModeCommands() {
  registerEngineCommand<fileJumpCommand>("fileJump");
  registerEngineCommand<setJumpCommand>("setJump");
  registerEngineCommand<stopModeCommand>("stopMode");
}

}  // namespace tsumugi
