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
//
// Parsed forms: a text that runs again and again (a statement of a loaded script) is read once
// into a tree (ParsedExpression, ParsedAssignment) that is evaluated at each run; a text read once
// is evaluated as it is read. One reader serves both, and the reading never depends on a
// variable's value (types are known from the text alone), so a kept tree gives the same value and
// the same report as reading the text again at that moment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
inline int32_t truncateToInt32(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return INT32_MIN;
}
inline int64_t truncateToInt64(double value) {
  if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
    return static_cast<int64_t>(value);
  return INT64_MIN;
}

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

// --- Parsed forms ------------------------------------------------------------------------------

namespace expression_detail {
struct Node;
struct Step;
struct NameCache;
class TreeMaker;
class Evaluation;
}  // namespace expression_detail

// One expression text read once. evaluate() gives what evaluateArgument gives for the text at
// that moment (value, report, `reported`), however often it runs: references are resolved at each
// evaluation (a named variable's place is kept while variableGeneration() stays the same).
// The form views the text, which must outlive it (a script's text does).
class ParsedExpression {
 public:
  ParsedExpression();
  explicit ParsedExpression(std::string_view text);
  ParsedExpression(ParsedExpression&&) noexcept;
  ParsedExpression& operator=(ParsedExpression&&) noexcept;
  ~ParsedExpression();

  // Reads `text` instead of the text read before.
  void assign(std::string_view text);

  // `v` is overwritten whole (its text buffer is reused).
  void evaluate(ArgValue& v, bool& reported) const;

  // True when the text's value is made of numbers alone (number constants, integer variables
  // and operators on them): it is then a number with an empty text, or invalid after a fault.
  bool numeric() const { return numeric_; }
  // evaluate() for a numeric form without the text: false when the value is invalid (`reported`
  // as evaluate() sets it), else its number.
  bool evaluateNumber(double& number, bool& reported) const;

 private:
  friend class expression_detail::TreeMaker;
  friend class expression_detail::Evaluation;
  friend class ParsedAssignment;

  enum class Shape : uint8_t { Empty, TooLong, Tree };

  void clear();

  std::string_view whole_;  // the text reports quote: the text without its surrounding blanks
  Shape shape_ = Shape::Empty;
  bool numeric_ = false;
  uint16_t root_ = 0;
  // The nodes, the steps of the numeric regions' programs and the named places' last finds, in
  // one block; steps and finds change as the form is evaluated.
  const expression_detail::Node* nodes_ = nullptr;
  expression_detail::Step* steps_ = nullptr;
  expression_detail::NameCache* names_ = nullptr;
  std::unique_ptr<uint64_t[]> block_;
  std::unique_ptr<std::vector<std::string>> labels_;  // the texts of "*" label literals, if any
};

// One `cal` assignment read once: resolveTarget() gives what parseAssignmentTarget gives for the
// text at that moment (including the report of a byte target's failing index), value() the form
// of the text after the operator (empty when there is no operator).
class ParsedAssignment {
 public:
  explicit ParsedAssignment(std::string_view assignment);

  std::string_view text() const { return text_; }
  TargetStatus resolveTarget(AssignmentTarget& target) const {
    // The common case in line: an integer target named by a word, found before.
    if (kind_ == TargetKind::Int && shape_ == TargetStatus::Ok && targetVar_ &&
        targetGeneration_ == variableGeneration()) {
      target = AssignmentTarget();
      target.intVar = static_cast<int32_t*>(targetVar_);
      target.op = op_;
      target.opText = opText_;
      target.valueText = valueText_;
      return TargetStatus::Ok;
    }
    return resolveTargetNow(target);
  }
  const ParsedExpression& value() const { return value_; }

 private:
  TargetStatus resolveTargetNow(AssignmentTarget& target) const;
  void read(expression_detail::TreeMaker& m);

  std::string_view text_;
  // NotTarget, BadOperator or Ok, as the text stands; closeMissing_: a byte target's index is
  // not closed by ")" (NotTarget, once the index has been evaluated).
  TargetStatus shape_ = TargetStatus::NotTarget;
  bool closeMissing_ = false;
  TargetKind kind_ = TargetKind::Int;
  uint16_t place_ = 0;  // in target_: the target's place, then a byte target's index expression
  uint16_t index_ = 0;
  // A target named by a word: its variable as last found, and the variable generation then.
  bool targetNamed_ = false;
  mutable void* targetVar_ = nullptr;
  mutable uint64_t targetGeneration_ = 0;
  int32_t byteCount_ = 1;
  AssignOp op_ = AssignOp::Assign;
  std::string_view opText_;
  std::string_view valueText_;
  ParsedExpression target_;
  ParsedExpression value_;
};

}  // namespace tsumugi
