// The expression evaluator every argument passes through, and the variable reference syntax.
// Owns: the scanner (tokens of an expression text), the grammar from the logic level down to the
// unary level with its quirks, the reference forms "%name", "%N", "%%ref", "%$ref", "$name",
// "$N", "$%ref", "$$ref", the parse of `cal` assignment targets, and the double -> integer
// truncations every module shares. May include core/lang (variables, script), core/runtime and
// core/convert.
//
// Values: all arithmetic is 64-bit floating point; a value is a number (type 0) or a string
// (type 1); a two-operand operator changes only the number of its left operand and keeps the left
// operand's type and text, except the comparisons (number 1 or 0) and "+" with a string.
//
// Faults: the grammar itself reports nothing, but the faults it meets set the error flag, which
// makes the result type -1 (0, empty text), and the first of them is reported once per evaluation
// through errorc as "<expression> ※<message>": reading an undeclared or out-of-range variable,
// "/", "%" or "\" by zero (the left operand stays), a "*" byte read beyond the text's terminator
// or with a byte count outside 1..4, and a text longer than 255 bytes (refused unevaluated).
// One exception: a text that is one whole unresolved reference ("%nosuch") is only made invalid,
// without a report, because it may be a result variable, which its command checks and reports
// with its own message (a value argument then reads 0 or the empty text; `cal` reports the type).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/lang/variables.h"

namespace tsumugi {

inline constexpr int32_t kTypeInvalid = -1;
inline constexpr int32_t kTypeNumber = 0;
inline constexpr int32_t kTypeString = 1;

// The scanner's buffer holds 255 bytes of expression text; longer texts are refused.
inline constexpr size_t kExpressionLimit = 255;

// One evaluated value: a number carries an empty text unless the expression built one; a string
// carries numeric value 0 unless an operator changed it.
struct ArgValue {
  std::string text;
  double number = 0;
  int32_t type = kTypeInvalid;
};

// Truncation toward zero as the x86 conversion does it: NaN and values outside the target range
// give the most negative value (0x80000000 / 0x8000000000000000). Every double -> integer
// conversion of the engine goes through these.
int32_t truncateToInt32(double value);
int64_t truncateToInt64(double value);

// Evaluates one argument: type -1 when the text holds no token (empty after blanks) or when the
// evaluation met a fault (see above). `reported` tells the caller that a report was
// already shown, so it need not add its own.
ArgValue evaluateArgument(std::string_view text);
ArgValue evaluateArgument(std::string_view text, bool& reported);

// A reference text that must be one reference as a whole ("%a" resolves, "%a + 1" does not);
// null when it is not one, names an undeclared variable or an index outside 0..255. Nothing is
// reported, even when a nested reference does not resolve.
int32_t* resolveIntReference(std::string_view text);
std::string* resolveStringReference(std::string_view text);
// The same, giving the variable's identity instead (numbered index or name).
bool resolveIntReferenceKey(std::string_view text, VariableKey& key);
bool resolveStringReferenceKey(std::string_view text, VariableKey& key);

// --- `cal` assignment targets ------------------------------------------------------------------

enum class AssignOp {
  Assign,
  Add,
  Subtract,
  Multiply,
  Divide,
  Remainder,
  IntDivide,
  And,
  Or,
  Xor,
  ShiftLeft,
  ShiftRight
};

enum class TargetKind { Int, String, Bytes };

enum class TargetStatus {
  Ok,
  NotTarget,         // the text starts with neither "$", "%" nor "*$"
  BadOperator,       // no assignment operator after the target
  UnresolvedInt,     // the "%" target does not resolve
  UnresolvedString,  // the "$" or "*$" target does not resolve
  Reported,          // the byte target's index expression failed and was reported
};

struct AssignmentTarget {
  TargetKind kind = TargetKind::Int;
  int32_t* intVar = nullptr;
  std::string* stringVar = nullptr;
  int32_t byteIndex = 0;  // byte targets: the index expression's number truncated
  int32_t byteCount = 1;  // byte targets: the first character of the number token after ")"
  AssignOp op = AssignOp::Assign;
  std::string_view opText;     // as written, e.g. "-=" (for the string-target message)
  std::string_view valueText;  // everything after the operator
};

// Reads "target operator" at the start of one assignment (at most kExpressionLimit bytes).
TargetStatus parseAssignmentTarget(std::string_view assignment, AssignmentTarget& target);

}  // namespace tsumugi
