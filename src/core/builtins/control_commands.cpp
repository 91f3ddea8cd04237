// The control-flow commands.
//
// Loop invariant: interp().loops holds the open loops innermost last; loops.size() is the total
// loop depth and interp().subroutineLoopDepth how many of them the current subroutine opened
// (return drops exactly those). A loop whose `next` has not run yet has exit line -1; `break`
// and `continue` then leave through the for-skip flag, which makes the interpreter pass over
// everything up to the matching `next`.
#include "core/builtins/control_commands.h"

#include "core/convert/convert.h"
#include "core/lang/arguments.h"
#include "core/lang/control.h"
#include "core/lang/expression.h"
#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"

namespace tsumugi {

namespace {

Interpreter& in() {
  return interp();
}

Branch& branchState() {
  Interpreter& i = in();
  if (i.branchState.size() <= i.callStack.size())
    i.branchState.resize(i.callStack.size() + 1, Branch::None);
  return i.branchState[i.callStack.size()];
}

void skipRestOfLine() {
  jumpTo(in().line + 1, 0);
}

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

// A condition read once (the statement's kept form), or read now.
struct ParsedCondition final : ParsedArguments {
  explicit ParsedCondition(std::string_view text) : condition(text) {}
  ParsedExpression condition;
};

bool conditionHolds(const NativeCall& call) {
  if (!call.parsed) return evaluateArgument(call.text).number != 0;
  if (!*call.parsed) *call.parsed = std::make_unique<ParsedCondition>(call.text);
  ArgValue v;
  bool reported;
  static_cast<const ParsedCondition&>(**call.parsed).condition.evaluate(v, reported);
  return v.number != 0;
}

// The shared part of `if` and `elseif`: an empty condition is reported, a true one takes the
// branch and goes on with the line, anything else skips the rest of the line.
void takeBranchIf(const NativeCall& call) {
  if (call.text.empty()) {
    errorc(TSU_SJIS("式が不正です"));
    skipRestOfLine();
  } else if (conditionHolds(call)) {
    branchState() = Branch::Taken;
  } else {
    skipRestOfLine();
  }
}

void ifCommand(const NativeCall& call) {
  branchState() = Branch::Open;
  takeBranchIf(call);
}

void elseifCommand(const NativeCall& call) {
  if (branchState() == Branch::Taken) {
    skipRestOfLine();
  } else {
    takeBranchIf(call);
  }
}

void elseCommand(const NativeCall& call) {
  if (branchState() == Branch::Taken) skipRestOfLine();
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
  const uint64_t generation = variableGeneration();
  if (!loop.found || loop.foundGeneration != generation) {
    loop.found = findIntVariable(loop.variable);
    loop.foundGeneration = generation;
  }
  int32_t* var = loop.found;
  if (!var) {
    errorc(intVariableMessage());
    return false;
  }
  *var = static_cast<int32_t>(static_cast<uint32_t>(*var) + static_cast<uint32_t>(loop.step));
  return loop.ascending ? *var <= loop.end : *var >= loop.end;
}

void forCommand(const NativeCall& call) {
  const std::string_view args = call.text;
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

void nextCommand(const NativeCall& call) {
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

void breakCommand(const NativeCall& call) {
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

void continueCommand(const NativeCall& call) {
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
  const LabelRecord* label =
      text.empty() ? nullptr : findLabel(crc32(std::string_view(text).substr(1)));
  if (!label) errorc(text + TSU_SJIS("ラベルが存在しません"));
  return label;
}

void gotoCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  if (const LabelRecord* label = findLabelFromExpression(args)) jumpToLabel(*label);
}

void gosubCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  if (const LabelRecord* label = findLabelFromExpression(args)) callLabel(*label);
}

void returnCommand(const NativeCall& call) {
  const std::string_view args = call.text;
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

void defsubCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  std::string_view name = trimSpace(args);
  if (findLabel(crc32(name))) {
    in().subroutines.insert(crc32(name));
  } else {
    errorc(std::string(name) + TSU_SJIS("ラベルが存在しません"));
  }
}

void undefsubCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  std::string_view name = trimSpace(args);
  if (!in().subroutines.erase(crc32(name)))
    errorc(std::string(name) + TSU_SJIS("登録されていません"));
}

void getParamCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  fetchParameters(args, in().subroutineArgs);
}

void labelExistCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  int32_t* result = intResult(pieces[0]);
  if (!result) return;
  ArgValue v = evaluateArgument(pieces[1]);
  *result = v.type == kTypeString && !v.text.empty() &&
                    findLabel(crc32(std::string_view(v.text).substr(1)))
                ? 1
                : 0;
}

void endCommand(HostApi& api) {
  api.endProgram();
}

// --- jump modes --------------------------------------------------------------------------------

void fileJumpCommand(HostApi& api) {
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
  i.jumpMode = JumpMode::TargetLine;
}

void setJumpCommand(HostApi& api) {
  stopAutoAndSkip();
  in().jumpMode = JumpMode::NextUnread;
}

void stopModeCommand(HostApi& api) {
  stopAutoAndSkip();
  if (in().jumpMode != JumpMode::Off) {
    commitAll();
    endJump();
    in().resumeFlag = Resume::AtTokenWithLabel;
  }
}

constexpr CommandEntry kControlCommands[] = {
    coreHostCommand("end", "", endCommand),
    textCommand("for", forCommand),
    textCommand("next", nextCommand),
    textCommand("break", breakCommand),
    textCommand("continue", continueCommand),
    textCommand("if", ifCommand),
    textCommand("elseif", elseifCommand),
    textCommand("else", elseCommand),
    textCommand("defsub", defsubCommand),
    textCommand("undefsub", undefsubCommand),
    textCommand("getParam", getParamCommand),
    textCommand("goto", gotoCommand),
    textCommand("gosub", gosubCommand),
    textCommand("return", returnCommand),
    piecesCommand("labelExist", 2, 2, labelExistCommand),
};

constexpr CommandEntry kJumpModeCommands[] = {
    hostCommand("fileJump", "sv", fileJumpCommand),
    hostCommand("setJump", "", setJumpCommand),
    hostCommand("stopMode", "", stopModeCommand),
};

}  // namespace

const EngineModule kControlModule{.name = "control", .commands = kControlCommands};
const EngineModule kJumpModeModule{.name = "jump modes", .commands = kJumpModeCommands};

}  // namespace tsumugi
