// The variable commands.
//
// Index:
//   [declarations]  int, string
//   [cal]           assignments, compound operators, byte targets
//   [references]    variableExist, variableErase
//   [vm]            the VM-side functions on HostApi
//   [registration]
#include "core/builtins/variable_commands.h"

#include "core/convert/convert.h"
#include "core/lang/arguments.h"
#include "core/lang/expression.h"
#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "core/lang/variables.h"
#include "core/runtime/error.h"
#include "core/runtime/host_api.h"

namespace tsumugi {

namespace {

// Calls `each` with every comma-separated piece of `text` (the argument-list rules). Most texts
// hold one piece, which needs no list.
template <typename Each>
void forEachPiece(std::string_view text, Each each) {
  // A text without any comma is one piece, passed only trimmed, so splitQuoted and its list are
  // skipped in the common case.
  if (text.find(',') == std::string_view::npos) {
    each(trimSpace(text));
    return;
  }
  for (std::string_view piece : splitQuoted(text, ',')) each(piece);
}

// [declarations] ---------------------------------------------------------------------------------

template <typename Store>
void declare(std::string_view text, Store store) {
  forEachPiece(text, [&](std::string_view piece) {
    // With no "=" the position is npos, and substr(0, npos) then takes the whole piece as the name
    // expression.
    const size_t eq = firstEquals(piece);
    bool reported = false;
    const ArgValue name = evaluateArgument(trimSpace(piece.substr(0, eq)), reported);
    // A reported name skips only this piece; the remaining pieces are still declared.
    if (reported) return;
    if (eq == std::string_view::npos) {
      // A null value tells the store to declare the variable and leave its value alone.
      store(name.text, nullptr);
      return;
    }
    const ArgValue value = evaluateArgument(trimSpace(piece.substr(eq + 1)), reported);
    // A value whose evaluation was reported declares the variable but stores nothing.
    store(name.text, reported ? nullptr : &value);
  });
}

void intCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  // The whole argument text goes to the shared declaration form; for example "a = 1, b" declares a
  // holding 1 and b.
  declareIntegers(args);
}

void stringCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  declareStrings(args);
}

// [cal] ------------------------------------------------------------------------------------------

// Assignment errors carry no command context: the slot's display name, the 0-based line, the
// assignment and the message; always shown.
void assignmentError(std::string_view assignment, const std::string& message) {
  const Interpreter& in = interp();
  errord(in.slots[in.slot].displayName + "[" + std::to_string(in.line) + "] " +
             std::string(assignment) + TSU_SJIS(" ※") + message,
         1);
}

// Applies an integer compound operator. Null on success, else the message of the fault (division
// by zero, INT_MIN / -1), in which case `out` is untouched.
inline const std::string* applyIntOperator(AssignOp op, int32_t left, int32_t right, int32_t& out) {
  // The unsigned copies make add, subtract, multiply and shift left wrap modulo 2^32 instead of
  // overflowing a signed int; for example, INT32_MAX + 1 gives INT32_MIN.
  const auto l = static_cast<uint32_t>(left);
  const auto r = static_cast<uint32_t>(right);
  switch (op) {
    case AssignOp::Assign:
      out = right;
      break;
    case AssignOp::Add:
      out = static_cast<int32_t>(l + r);
      break;
    case AssignOp::Subtract:
      out = static_cast<int32_t>(l - r);
      break;
    case AssignOp::Multiply:
      out = static_cast<int32_t>(l * r);
      break;
    case AssignOp::Divide:
    case AssignOp::IntDivide:
    case AssignOp::Remainder:
      // Both checks come before any division, because dividing by zero or INT32_MIN by -1 is
      // undefined in C++.
      if (right == 0) return &TSU_SJIS("0 で除算しようとしました");
      if (left == INT32_MIN && right == -1) return &TSU_SJIS("演算結果が整数の範囲を超えます");
      // Divide and IntDivide both truncate toward zero, and the remainder takes the left operand's
      // sign: -7 / 2 is -3, and -7 % 2 is -1.
      out = op == AssignOp::Remainder ? left % right : left / right;
      break;
    case AssignOp::And:
      out = left & right;
      break;
    case AssignOp::Or:
      out = left | right;
      break;
    case AssignOp::Xor:
      out = left ^ right;
      break;
    case AssignOp::ShiftLeft:
      // Only the low five bits of the count are used, so a count of 33 shifts by 1 and -1 shifts
      // by 31.
      out = static_cast<int32_t>(l << (right & 31));
      break;
    case AssignOp::ShiftRight:
      // A negative left operand shifts in its sign bit (C++20 arithmetic shift), so -8 >> 1 is -4.
      out = left >> (right & 31);
      break;
  }
  return nullptr;
}

// One assignment: read now from its text, or from its parsed form (`form`, made from the same
// text) when the statement keeps one.
void runAssignment(std::string_view assignment, const ParsedAssignment* form) {
  // The limit applies to the raw assignment text, spaces included, before any parsing.
  if (assignment.size() > kExpressionLimit) {
    assignmentError(assignment, TSU_SJIS("式が長すぎます(255バイトまで)"));
    return;
  }
  AssignmentTarget t;
  // Both routes fill t and return one status. Reported means the parser has already shown its own
  // message, so nothing more is added.
  switch (form ? form->resolveTarget(t) : parseAssignmentTarget(assignment, t)) {
    case TargetStatus::Ok:
      break;
    case TargetStatus::NotTarget:
      assignmentError(assignment, TSU_SJIS("変数に代入する式ではありません"));
      return;
    case TargetStatus::BadOperator:
      assignmentError(assignment, TSU_SJIS("代入演算子が不正です"));
      return;
    case TargetStatus::UnresolvedInt:
      assignmentError(assignment, intVariableMessage());
      return;
    case TargetStatus::UnresolvedString:
      assignmentError(assignment, stringVariableMessage());
      return;
    case TargetStatus::Reported:
      return;
  }

  // Byte targets are checked before the value is evaluated, so a bad target reports even when its
  // value would also fail.
  if (t.kind == TargetKind::Bytes) {
    if (t.byteCount != 1 && t.byteCount != 2 && t.byteCount != 4) {
      assignmentError(assignment, TSU_SJIS("バイト数が不正です"));
      return;
    }
    // The negative test comes first so the size_t cast cannot wrap. For example, index 3 with 2
    // bytes on a 4-byte string needs 5 > 4 bytes and reports.
    if (t.byteIndex < 0 || static_cast<size_t>(t.byteIndex) + t.byteCount > t.stringVar->size()) {
      assignmentError(assignment, TSU_SJIS("文字列の範囲外に書き込もうとしました"));
      return;
    }
  }

  // A value made of numbers alone is a number unless its evaluation failed; the rest of the
  // statement is the same as for any other value.
  bool reported = false;
  ArgValue v;
  double number = 0;
  // The number-only path is taken only with a parsed form and never for a string target, so a
  // string target always receives a full ArgValue.
  const bool numeric = form && t.kind != TargetKind::String && form->value().numeric();
  bool valid;
  if (numeric) {
    valid = form->value().evaluateNumber(number, reported);
  } else {
    if (form) {
      form->value().evaluate(v, reported);
    } else {
      v = evaluateArgument(t.valueText, reported);
    }
    valid = v.type != kTypeInvalid;
  }
  // A reported evaluation returns before the type check, so at most one message appears.
  if (reported) return;  // the evaluator has shown its report; the target stays as it was
  if (!valid) {
    assignmentError(assignment, TSU_SJIS("変数に代入する型が合いません"));
    return;
  }

  if (t.kind == TargetKind::String) {
    // A number assigned to a string target returns without a message, before the operator is
    // checked.
    if (v.type != kTypeString) return;  // a number assigned to a string changes nothing
    if (t.op != AssignOp::Assign && t.op != AssignOp::Add) {
      assignmentError(assignment, TSU_SJIS("文字変数に ") + std::string(t.opText) +
                                      TSU_SJIS(" 複合代入演算子は使えません"));
      return;
    }
    if (t.op == AssignOp::Assign) {
      *t.stringVar = v.text;
    } else {
      *t.stringVar += v.text;
    }
    return;
  }
  if (!numeric && v.type == kTypeString) return;  // a string assigned to a number changes nothing
  // On the numeric path number holds the value, otherwise v.number does; either is truncated to 32
  // bits.
  const int32_t right = truncateToInt32(numeric ? number : v.number);

  if (t.kind == TargetKind::Int) {
    int32_t result = 0;
    // The operator writes into a temporary, so a division fault leaves the variable unchanged.
    if (const std::string* fault = applyIntOperator(t.op, *t.intVar, right, result)) {
      assignmentError(assignment, *fault);
      return;
    }
    *t.intVar = result;
    return;
  }

  // Byte target: 1 and 2 bytes are unsigned, 4 bytes a signed integer, little-endian.
  auto* bytes = reinterpret_cast<uint8_t*>(t.stringVar->data() + t.byteIndex);
  uint32_t current = 0;
  // The bytes are read little-endian into the low bits. With 1 or 2 bytes the value is
  // zero-extended (FF FF reads as 65535); with 4 the cast reinterprets it as signed.
  for (int k = 0; k < t.byteCount; ++k) current |= static_cast<uint32_t>(bytes[k]) << (8 * k);
  int32_t result = 0;
  if (const std::string* fault =
          applyIntOperator(t.op, static_cast<int32_t>(current), right, result)) {
    assignmentError(assignment, *fault);
    return;
  }
  // Only the low byteCount bytes of the result are written back; for example, 65535 + 1 = 65536
  // stores 00 00 in a 2-byte target.
  for (int k = 0; k < t.byteCount; ++k)
    bytes[k] = static_cast<uint8_t>(static_cast<uint32_t>(result) >> (8 * k));
}

// A `cal` statement's assignments, each read once.
struct ParsedCal final : ParsedArguments {
  // Each piece is parsed once, the first time the statement runs, then reused on every later run.
  std::vector<ParsedAssignment> assignments;
};

void calCommand(const NativeCall& call) {
  // Without a parse slot each run reads the text afresh, exactly as runAssignments does.
  if (!call.parsed) {
    runAssignments(call.text);
    return;
  }
  // An empty slot is filled on the first run. The pieces come from forEachPiece in the same order
  // the text path uses.
  if (!*call.parsed) {
    auto form = std::make_unique<ParsedCal>();
    forEachPiece(call.text, [&](std::string_view piece) { form->assignments.emplace_back(piece); });
    *call.parsed = std::move(form);
  }
  for (const ParsedAssignment& assignment :
       static_cast<const ParsedCal&>(**call.parsed).assignments) {
    // Each parsed assignment keeps its own text, which its length check and messages use.
    runAssignment(assignment.text(), &assignment);
  }
}

// [references] -----------------------------------------------------------------------------------

// Native: result integer variable, reference text.
void variableExistCommand(const NativeCall& call) {
  const std::span<const std::string_view> pieces = call.pieces;
  int32_t* result = intResult(pieces[0]);
  // When the result variable does not resolve, nothing is looked up or written.
  if (!result) return;
  *result = variableExists(pieces[1]);
}

void variableEraseCommand(const NativeCall& call) {
  const std::string_view args = call.text;
  eraseVariableByReference(args);
}

// [vm] -------------------------------------------------------------------------------------------

bool isTextKey(HostApi& api, int32_t i) {
  // The key's runtime type picks the lookup: a string argument selects a named variable, and
  // anything else is read as a number.
  return api.argType(i) == api.stringType;
}

void vmNewScriptInteger(HostApi& api) {
  declareIntegers(api.argStringLen(1));
}

void vmNewScriptString(HostApi& api) {
  declareStrings(api.argStringLen(1));
}

void vmSetScriptInteger(HostApi& api) {
  const int32_t value = api.argInt(2);
  // Only the numbered route reports a bad key; a missing named variable silently gives no value.
  const std::optional<int32_t> stored = isTextKey(api, 1)
                                            ? setScriptInteger(api.argStringLen(1), value)
                                            : setScriptInteger(api.argInt(1), value);
  // The stored value is handed back to the VM; a failed lookup returns null.
  if (stored) {
    api.returnInt(3, *stored);
  } else {
    api.returnNull();
  }
}

void vmGetScriptInteger(HostApi& api) {
  const std::optional<int32_t> value =
      isTextKey(api, 1) ? getScriptInteger(api.argStringLen(1)) : getScriptInteger(api.argInt(1));
  if (value) {
    api.returnInt(2, *value);
  } else {
    api.returnNull();
  }
}

void vmSetScriptString(HostApi& api) {
  const std::string_view text = api.argStringLen(2);
  const std::string* stored = isTextKey(api, 1) ? setScriptString(api.argStringLen(1), text)
                                                : setScriptString(api.argInt(1), text);
  if (stored) {
    api.returnString(3, *stored);
  } else {
    api.returnNull();
  }
}

void vmGetScriptString(HostApi& api) {
  const std::string* value =
      isTextKey(api, 1) ? getScriptString(api.argStringLen(1)) : getScriptString(api.argInt(1));
  if (value) {
    api.returnString(2, *value);
  } else {
    api.returnNull();
  }
}

void vmVariableExist(HostApi& api) {
  api.returnInt(2, variableExists(api.argStringLen(1)));
}

void vmVariableErase(HostApi& api) {
  eraseVariableByReference(api.argStringLen(1));
}

int32_t* numberedIntOrReport(int32_t index) {
  int32_t* var = numberedIntVariable(index);
  // The report is shown, and the null is still returned so the VM-side caller returns null.
  if (!var) errorc(intVariableMessage());
  return var;
}

std::string* numberedStringOrReport(int32_t index) {
  std::string* var = numberedStringVariable(index);
  if (!var) errorc(stringVariableMessage());
  return var;
}

}  // namespace

// [declarations] ---------------------------------------------------------------------------------

void declareIntegers(std::string_view text) {
  declare(text, [](const std::string& name, const ArgValue* value) {
    int32_t& var = declareIntVariable(name);
    if (value) var = truncateToInt32(value->number);
  });
}

void declareStrings(std::string_view text) {
  declare(text, [](const std::string& name, const ArgValue* value) {
    std::string& var = declareStringVariable(name);
    if (value) var = value->text;
  });
}

void runAssignments(std::string_view text) {
  forEachPiece(text, [](std::string_view piece) { runAssignment(piece, nullptr); });
}

// [vm] -------------------------------------------------------------------------------------------

std::optional<int32_t> setScriptInteger(int32_t index, int32_t value) {
  int32_t* var = numberedIntOrReport(index);
  if (!var) return std::nullopt;
  // The assignment expression yields the value just stored, and that becomes the result.
  return *var = value;
}

std::optional<int32_t> setScriptInteger(std::string_view name, int32_t value) {
  int32_t* var = findIntVariable(name);
  if (!var) return std::nullopt;
  return *var = value;
}

std::optional<int32_t> getScriptInteger(int32_t index) {
  const int32_t* var = numberedIntOrReport(index);
  if (!var) return std::nullopt;
  return *var;
}

std::optional<int32_t> getScriptInteger(std::string_view name) {
  const int32_t* var = findIntVariable(name);
  if (!var) return std::nullopt;
  return *var;
}

const std::string* setScriptString(int32_t index, std::string_view text) {
  std::string* var = numberedStringOrReport(index);
  // The text is copied into the variable, and the returned pointer refers to the stored copy.
  if (var) var->assign(text);
  return var;
}

const std::string* setScriptString(std::string_view name, std::string_view text) {
  std::string* var = findStringVariable(name);
  if (var) var->assign(text);
  return var;
}

const std::string* getScriptString(int32_t index) {
  return numberedStringOrReport(index);
}
const std::string* getScriptString(std::string_view name) {
  return findStringVariable(name);
}

int32_t variableExists(std::string_view reference) {
  // The integer reference is tried first; either kind resolving gives 1.
  return resolveIntReference(reference) || resolveStringReference(reference) ? 1 : 0;
}

bool eraseVariableByReference(std::string_view reference) {
  reference = trimSpace(reference);
  // Only the leading sigil is checked here, after trimming; the rest of the text is passed through
  // unchanged as the name.
  if (reference.empty() || (reference[0] != '%' && reference[0] != '$')) {
    errorc(variableMessage());
    return false;
  }
  const std::string_view name = reference.substr(1);
  if (reference[0] == '%') {
    eraseIntVariable(name);
  } else {
    eraseStringVariable(name);
  }
  // True means only that the reference had a valid sigil; the result of the erase call is not
  // examined.
  return true;
}

// [registration] ---------------------------------------------------------------------------------

constexpr CommandEntry kVariableCommands[] = {
    textCommand("int", intCommand),
    textCommand("string", stringCommand),
    piecesCommand("variableExist", 2, 2, variableExistCommand),
    textCommand("variableErase", variableEraseCommand),
    textCommand("cal", calCommand),
    vmCommand("newScriptInteger", "s", vmNewScriptInteger),
    vmCommand("newScriptString", "s", vmNewScriptString),
    vmCommand("setScriptInteger", "vv%", vmSetScriptInteger),
    vmCommand("setScriptString", "vv$", vmSetScriptString),
    vmCommand("getScriptInteger", "v%", vmGetScriptInteger),
    vmCommand("getScriptString", "v$", vmGetScriptString),
    vmCommand("variableExist", "s%", vmVariableExist),
    vmCommand("variableErase", "s", vmVariableErase),
};

// The module exposes the table above under the name "variables".
const EngineModule kVariableModule{.name = "variables", .commands = kVariableCommands};

}  // namespace tsumugi
