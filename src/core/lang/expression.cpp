// The expression evaluator.
//
// Index:
//   [scanner]    one token at a time from the expression text
//   [values]     the value rules every evaluation shares: operators, conversions, byte reads,
//                variable look-ups, faults
//   [grammar]    the reader: logic, comparison, additive, multiplicative and unary levels, and
//                the reference forms "%..." and "$...", written once over what it makes
//   [direct]     what the reader makes when it evaluates as it reads (texts read once)
//   [tree]       what it makes when it builds a form: nodes, and programs for numeric regions
//   [evaluation] a form's nodes evaluated
//   [forms]      ParsedExpression, ParsedAssignment
//   [entry]      evaluateArgument, the reference resolvers, the `cal` target parse
//
// The scanner works on a view of the caller's text and never copies or reads past it; the text is
// at most kExpressionLimit bytes, the size of the buffer the script language was written for.
// Each evaluation has its own scanner (the language had one global one), so resolving a reference
// in the middle of an evaluation is safe.
//
// One reader, two makers. The language's reader evaluated while it read; the direct maker does
// the same. The tree maker records what the reader met, and evaluating the tree gives what the
// direct maker gives, because no decision of the reader depends on a variable: the tokens decide,
// and the types of the values read so far, which the tokens decide too (each node records its
// type; debug builds check every value against it). Evaluating a node evaluates its operands in
// the order the reader met them, so the first fault is the one the reader met first; the value
// rules themselves are the same functions for both.
#include "core/lang/expression.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "core/convert/convert.h"
#include "core/lang/script.h"
#include "core/runtime/error.h"

namespace tsumugi {

namespace {

// [scanner] --------------------------------------------------------------------------------------

enum class Token : uint8_t { End, Number, Word, Byte };

constexpr bool isDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

constexpr int hexValue(uint8_t c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ".", digits, "@", letters, "_" and half-width katakana; double-byte characters join words too.
constexpr bool isWordChar(uint8_t c) {
  return c == '.' || isDigit(c) || c == '@' || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 'a' && c <= 'z') || (c >= 0xA1 && c <= 0xDF);
}

class Scanner {
 public:
  explicit Scanner(std::string_view input) : in_(input) { advance(); }

  Token kind() const { return kind_; }
  // Number tokens: the digits as written; words: the word; quoted strings: the text between the
  // quotes; one-byte tokens: the byte.
  std::string_view text() const { return text_; }
  double value() const { return value_; }
  bool is(char c) const { return kind_ == Token::Byte && text_[0] == c; }
  size_t start() const { return start_; }
  // The offset just past the token consumed last.
  size_t consumedEnd() const { return previousEnd_; }

  void advance() {
    previousEnd_ = end_;
    const size_t n = in_.size();
    size_t i = end_;
    while (i < n && (in_[i] == ' ' || in_[i] == '\t')) ++i;
    start_ = i;
    value_ = 0;
    if (i >= n) {
      kind_ = Token::End;
      text_ = {};
      end_ = n;
      return;
    }
    const uint8_t c = static_cast<uint8_t>(in_[i]);
    size_t j = i;
    if (isDigit(c)) {
      kind_ = Token::Number;
      if (c == '0' && i + 2 < n && in_[i + 1] == 'x' &&
          hexValue(static_cast<uint8_t>(in_[i + 2])) >= 0) {
        // Unsigned 32 bits: a value with the top bit set stays positive.
        uint32_t v = 0;
        for (j = i + 2; j < n && hexValue(static_cast<uint8_t>(in_[j])) >= 0; ++j) {
          v = v * 16 + static_cast<uint32_t>(hexValue(static_cast<uint8_t>(in_[j])));
        }
        value_ = v;
      } else {
        // Digits and points; the number is read as far as it is one ("1.2.3" is 1.2), correctly
        // rounded and independent of the C locale. Short digit runs are exact integers.
        uint64_t whole = 0;
        while (j < n && isDigit(static_cast<uint8_t>(in_[j])))
          whole = whole * 10 + (in_[j++] - '0');
        const bool integer = j - i <= 15 && (j >= n || in_[j] != '.');
        while (j < n && (isDigit(static_cast<uint8_t>(in_[j])) || in_[j] == '.')) ++j;
        if (integer) {
          value_ = static_cast<double>(whole);
        } else {
          std::from_chars(in_.data() + i, in_.data() + j, value_);
        }
      }
      text_ = in_.substr(i, j - i);
      end_ = j;
    } else if (isWordChar(c) || isSjisLead(c)) {
      kind_ = Token::Word;
      while (j < n) {
        const uint8_t b = static_cast<uint8_t>(in_[j]);
        if (isSjisLead(b)) {
          j += 2;
        } else if (isWordChar(b)) {
          ++j;
        } else {
          break;
        }
      }
      if (j > n) j = n;  // a lead byte cut off by the end of the text
      text_ = in_.substr(i, j - i);
      end_ = j;
    } else if (c == '"' || c == '\'') {
      kind_ = Token::Word;
      j = i + 1;
      while (j < n && in_[j] != static_cast<char>(c)) j += isSjisLead(in_[j]) ? 2 : 1;
      if (j > n) j = n;
      text_ = in_.substr(i + 1, j - i - 1);
      end_ = j < n ? j + 1 : n;  // an unclosed quote runs to the end
    } else {
      kind_ = Token::Byte;
      text_ = in_.substr(i, 1);
      end_ = i + 1;
    }
  }

 private:
  std::string_view in_;
  Token kind_ = Token::End;
  std::string_view text_;
  double value_ = 0;
  size_t start_ = 0;
  size_t end_ = 0;
  size_t previousEnd_ = 0;
};

}  // namespace

// [values] ---------------------------------------------------------------------------------------

namespace expression_detail {

// What a value or place of the reader is; the tree's node kinds.
enum class Kind : uint8_t {
  // values
  Text,        // a word, a quoted text, a sigil taken as text, a token taken as text
  Label,       // the text of a "*" label literal
  Number,      // a number constant
  IntAtom,     // an integer variable's value
  StringAtom,  // a string variable's text
  Negate,      // a "-" prefix: the number negated
  Not,         // a "!" prefix: the number made 1 when it is 0, else 0
  NotParen,    // "!(" expression ")": a number, 1 when the expression's number is 0, else 0
  ToText,      // "$(" number expression ")" [width]
  ToNumber,    // "%(" string expression ")"
  ByteRead,    // "*" operand [count]
  // binary operators
  LogicAnd,
  LogicOr,
  BitAnd,
  BitOr,
  BitXor,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
  ShiftLeft,
  ShiftRight,
  Add,
  Subtract,
  Multiply,
  Divide,
  IntDivide,
  Remainder,
  // places: what follows a "%" or "$"; whether the variable is an integer or a string is the
  // asking value's business
  PlaceIndex,      // a numbered variable
  PlaceName,       // a named variable
  PlaceIntRef,     // numbered by an integer variable's value
  PlaceStringRef,  // named by a string variable's text
  PlaceMissing,    // a sigil nothing followed inside a reference ("%%"): never a variable
  // programs
  End,  // the end of a numeric program
};

constexpr bool isBinary(Kind k) {
  return k >= Kind::LogicAnd && k <= Kind::Remainder;
}

// The fault an evaluation met first, reported once when it ends.
struct Faults {
  bool failed = false;
  bool unresolved = false;  // the fault is an unresolved reference
  const std::string* message = nullptr;

  void fail(const std::string& m, bool unresolvedReference = false) {
    if (failed) return;
    failed = true;
    message = &m;
    unresolved = unresolvedReference;
  }
};

const std::string& intVariableFault() {
  return TSU_SJIS("数値変数が不正です");
}
const std::string& stringVariableFault() {
  return TSU_SJIS("文字列変数が不正です");
}
[[gnu::cold]] void failDivisionByZero(Faults& faults) {
  faults.fail(TSU_SJIS("0 で除算しようとしました"));
}

void setNumber(ArgValue& v, double number) {
  v.text.clear();
  v.number = number;
  v.type = kTypeNumber;
}

void setString(ArgValue& v, std::string_view text) {
  v.text.assign(text);
  v.number = 0;
  v.type = kTypeString;
}

// Bytes to drop or skip for "+" with a string: the number truncated, never below 0 nor beyond the
// text.
size_t clampedOffset(double number, size_t size) {
  const int32_t n = truncateToInt32(number);
  if (n <= 0) return 0;
  return std::min(static_cast<size_t>(n), size);
}

// A binary operator on two numbers: "&&", "||" give 1 or 0; "&", "|", "^", "<<", ">>" work on the
// numbers truncated to 32 bits (shift counts masked to 0-31); comparisons give 1 or 0; "/" divides
// in floating point, "\" divides and truncates to a 32-bit integer, "%" is the floating-point
// remainder with the left operand's sign. A zero divisor is a fault and gives the left operand.
[[gnu::always_inline]] inline double numberOperator(Kind op, double a, double b, Faults& faults) {
  switch (op) {
    case Kind::LogicAnd:
      return (a != 0 && b != 0) ? 1 : 0;
    case Kind::LogicOr:
      return (a != 0 || b != 0) ? 1 : 0;
    case Kind::BitAnd:
      return truncateToInt32(a) & truncateToInt32(b);
    case Kind::BitOr:
      return truncateToInt32(a) | truncateToInt32(b);
    case Kind::BitXor:
      return truncateToInt32(a) ^ truncateToInt32(b);
    case Kind::ShiftLeft:
      return static_cast<int32_t>(static_cast<uint32_t>(truncateToInt32(a))
                                  << (truncateToInt32(b) & 31));
    case Kind::ShiftRight:
      return truncateToInt32(a) >> (truncateToInt32(b) & 31);
    case Kind::Less:
      return a < b ? 1 : 0;
    case Kind::LessEqual:
      return a <= b ? 1 : 0;
    case Kind::Greater:
      return a > b ? 1 : 0;
    case Kind::GreaterEqual:
      return a >= b ? 1 : 0;
    case Kind::Equal:
      return a == b ? 1 : 0;
    case Kind::NotEqual:
      return a != b ? 1 : 0;
    case Kind::Add:
      return a + b;
    case Kind::Subtract:
      return a - b;
    case Kind::Multiply:
      return a * b;
    default:
      if (b == 0) [[unlikely]] {
        failDivisionByZero(faults);
        return a;
      }
      if (op == Kind::Divide) return a / b;
      if (op == Kind::IntDivide) return truncateToInt32(a / b);
      return std::fmod(a, b);
  }
}

// A binary operator on two values. Only the left operand's number changes, and it keeps its type
// and text, except: a comparison makes a number (the text stays), and compares the texts bytewise
// (unsigned) when the right operand is a string; "+" with a string: string + string appends,
// string + n drops the first n bytes, n + string gives the string from byte n on (as a string).
[[gnu::always_inline]] inline void applyBinary(Kind op, ArgValue& v, const ArgValue& r,
                                               Faults& faults) {
  if (op >= Kind::Less && op <= Kind::NotEqual) {
    if (r.type == kTypeString) {
      const int c = std::string_view(v.text).compare(r.text);
      bool result;
      switch (op) {
        case Kind::Less:
          result = c < 0;
          break;
        case Kind::LessEqual:
          result = c <= 0;
          break;
        case Kind::Greater:
          result = c > 0;
          break;
        case Kind::GreaterEqual:
          result = c >= 0;
          break;
        case Kind::Equal:
          result = c == 0;
          break;
        default:
          result = c != 0;
          break;
      }
      v.number = result ? 1 : 0;
    } else {
      v.number = numberOperator(op, v.number, r.number, faults);
    }
    v.type = kTypeNumber;
    return;
  }
  if (op == Kind::Add && (v.type == kTypeString || r.type == kTypeString)) {
    if (v.type == kTypeString) {
      if (r.type == kTypeString) {
        v.text += r.text;
      } else {
        v.text.erase(0, clampedOffset(r.number, v.text.size()));
      }
    } else {
      v.text.assign(r.text, clampedOffset(v.number, r.text.size()));
      v.type = kTypeString;
    }
    return;
  }
  v.number = numberOperator(op, v.number, r.number, faults);
}

// The type a binary operator's value has, from its operands' types.
int8_t binaryType(Kind op, int8_t left, int8_t right) {
  if (op >= Kind::Less && op <= Kind::NotEqual) return kTypeNumber;
  if (op == Kind::Add)
    return left == kTypeString || right == kTypeString ? kTypeString : kTypeNumber;
  return static_cast<int8_t>(left);
}

// "$(" number ")" [width]: the number's decimal text (truncated), zero-padded to the width.
void toTextValue(ArgValue& v, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, truncateToInt32(v.number));
  setString(v, buffer);
}

// "%(" string ")": a string starting with "x" is read as hexadecimal, any other as a decimal
// number.
void toNumberValue(ArgValue& v) {
  const double number =
      !v.text.empty() && v.text[0] == 'x' ? static_cast<double>(stoi16(v.text)) : stod10(v.text);
  setNumber(v, number);
}

// "*" operand [count]: the operand's text read as bytes: `count` (1 to 4) bytes little-endian,
// or the first byte when no count was written (count < 0). The terminator after the text reads
// as 0, as it always did; a read beyond it is a fault.
void byteReadValue(ArgValue& v, const ArgValue& operand, int count, Faults& faults) {
  const std::string& t = operand.text;
  uint32_t result = 0;
  if (count >= 0) {
    if (count < 1 || count > 4) {
      faults.fail(TSU_SJIS("バイト数が不正です"));
    } else if (static_cast<size_t>(count) > t.size() + 1) {
      faults.fail(TSU_SJIS("文字列の範囲外を読み込もうとしました"));
    } else {
      for (int k = 0; k < count; ++k) {
        const uint32_t byte = static_cast<size_t>(k) < t.size() ? static_cast<uint8_t>(t[k]) : 0;
        result |= byte << (8 * k);
      }
    }
  } else if (!t.empty()) {
    result = static_cast<uint8_t>(t[0]);
  }
  setNumber(v, result);
}

template <typename T>
T* numbered(int32_t index);
template <>
int32_t* numbered<int32_t>(int32_t index) {
  return numberedIntVariable(index);
}
template <>
std::string* numbered<std::string>(int32_t index) {
  return numberedStringVariable(index);
}

template <typename T>
T* named(std::string_view name);
template <>
int32_t* named<int32_t>(std::string_view name) {
  return findIntVariable(name);
}
template <>
std::string* named<std::string>(std::string_view name) {
  return findStringVariable(name);
}

// [grammar] --------------------------------------------------------------------------------------

// At most this many "-", "+" and "!" tokens form one prefix run.
constexpr int kPrefixLimit = 256;

// The reader: it follows the grammar over the scanner's tokens and hands each value it meets to
// its maker M (see Direct and TreeMaker for what a maker provides).
template <typename M>
class Grammar {
 public:
  using Value = typename M::Value;
  using Place = typename M::Place;

  Grammar(Scanner& s, M& m) : s_(s), m_(m) {}

  // 1. "&&", "&", "||", "|", "^", one precedence.
  void logic(Value& v) {
    comparison(v);
    for (;;) {
      Kind op;
      if (s_.is('&')) {
        s_.advance();
        op = Kind::BitAnd;
        if (s_.is('&')) {
          op = Kind::LogicAnd;
          s_.advance();
        }
      } else if (s_.is('|')) {
        s_.advance();
        op = Kind::BitOr;
        if (s_.is('|')) {
          op = Kind::LogicOr;
          s_.advance();
        }
      } else if (s_.is('^')) {
        s_.advance();
        op = Kind::BitXor;
      } else {
        return;
      }
      Value r{};
      comparison(r);
      m_.binary(op, v, r);
    }
  }

  // 2. "<", "<=", "<<", ">", ">=", ">>", "==", "!=", one precedence. "==" and "!=" are two
  // one-byte tokens and the second is taken whatever it is.
  void comparison(Value& v) {
    additive(v);
    for (;;) {
      Kind op;
      if (s_.is('<') || s_.is('>')) {
        const bool less = s_.is('<');
        s_.advance();
        if (s_.is('=')) {
          op = less ? Kind::LessEqual : Kind::GreaterEqual;
          s_.advance();
        } else if (s_.is(less ? '<' : '>')) {
          op = less ? Kind::ShiftLeft : Kind::ShiftRight;
          s_.advance();
        } else {
          op = less ? Kind::Less : Kind::Greater;
        }
      } else if (s_.is('=') || s_.is('!')) {
        op = s_.is('=') ? Kind::Equal : Kind::NotEqual;
        s_.advance();
        s_.advance();
      } else {
        return;
      }
      Value r{};
      additive(r);
      m_.binary(op, v, r);
    }
  }

  // 3. "+" and "-".
  void additive(Value& v) {
    multiplicative(v);
    for (;;) {
      const bool plus = s_.is('+');
      if (!plus && !s_.is('-')) return;
      s_.advance();
      Value r{};
      multiplicative(r);
      m_.binary(plus ? Kind::Add : Kind::Subtract, v, r);
    }
  }

  // 4. "*", "/", "\", "%".
  void multiplicative(Value& v) {
    unary(v);
    for (;;) {
      Kind op;
      if (s_.is('*')) {
        op = Kind::Multiply;
      } else if (s_.is('/')) {
        op = Kind::Divide;
      } else if (s_.is('\\')) {
        op = Kind::IntDivide;
      } else if (s_.is('%')) {
        op = Kind::Remainder;
      } else {
        return;
      }
      s_.advance();
      Value r{};
      unary(r);
      m_.binary(op, v, r);
    }
  }

  // 5. The unary level.
  void unary(Value& v) {
    if (s_.kind() == Token::Word) {
      m_.text(v, s_.text());
      s_.advance();
      return;
    }
    if (s_.is('!')) {
      s_.advance();
      if (!s_.is('(')) {
        prefixForm(v, '!');
        return;
      }
      s_.advance();
      logic(v);
      closeParen();
      m_.unary(Kind::NotParen, v);
      return;
    }
    if (s_.is('$')) {
      s_.advance();
      if (s_.is('(')) {
        s_.advance();
        toText(v);
      } else {
        stringAtom(v);
      }
      return;
    }
    if (s_.is('%')) {
      s_.advance();
      if (s_.is('(')) {
        s_.advance();
        toNumber(v);
      } else {
        intAtom(v);
      }
      return;
    }
    if (s_.is('(')) {
      s_.advance();
      logic(v);
      closeParen();
      return;
    }
    if (s_.is('*')) {
      s_.advance();
      if (s_.is('(') || s_.is('$')) {
        byteRead(v);
      } else {
        labelLiteral(v);
      }
      return;
    }
    prefixForm(v, 0);
  }

  // The tokens after a sigil: a number (numbered variable), a word (named variable), "%" and an
  // integer reference (numbered by its value) or "$" and a string reference (named by its text).
  // False when no reference follows (nothing consumed). A sigil inside a reference that nothing
  // follows makes a place that is never a variable.
  bool place(Place& p) {
    if (s_.kind() == Token::Number) {
      m_.placeIndex(p, truncateToInt32(s_.value()));
    } else if (s_.kind() == Token::Word) {
      m_.placeName(p, s_.text());
    } else if (s_.is('%') || s_.is('$')) {
      const Kind kind = s_.is('%') ? Kind::PlaceIntRef : Kind::PlaceStringRef;
      s_.advance();
      Place inner{};
      if (place(inner)) {
        m_.placeRef(kind, p, inner);
      } else {
        m_.placeMissing(p);
      }
      return true;
    } else {
      return false;
    }
    s_.advance();
    return true;
  }

 private:
  void closeParen() {
    if (s_.is(')')) s_.advance();
  }

  // "$(" expression ")" [width]: a number becomes its decimal text, zero-padded to the width
  // given by the first character of a following number token; a string stays as it is, and then
  // no width is read.
  void toText(Value& v) {
    logic(v);
    closeParen();
    if (m_.type(v) == kTypeString) return;
    int width = 0;
    if (s_.kind() == Token::Number) {
      width = s_.text()[0] - '0';
      s_.advance();
    }
    m_.toText(v, width);
  }

  // "%(" expression ")": a string becomes a number; a number stays.
  void toNumber(Value& v) {
    logic(v);
    closeParen();
    if (m_.type(v) != kTypeString) return;
    m_.unary(Kind::ToNumber, v);
  }

  // After a "$": the string variable's text. A "$" that no reference follows is taken as text.
  void stringAtom(Value& v) {
    Place p{};
    if (place(p)) {
      m_.atom(Kind::StringAtom, v, p);
    } else {
      m_.text(v, "$");
    }
  }

  // After a "%": the integer variable's value. A "%" that no reference follows is taken as text.
  void intAtom(Value& v) {
    Place p{};
    if (place(p)) {
      m_.atom(Kind::IntAtom, v, p);
    } else {
      m_.text(v, "%");
    }
  }

  // "*" then "(" or "$": the operand's text read as bytes, the count being the first character
  // of a following number token.
  void byteRead(Value& v) {
    Value operand{};
    unary(operand);
    int count = -1;
    if (s_.kind() == Token::Number) {
      count = s_.text()[0] - '0';
      s_.advance();
    }
    m_.byteRead(v, operand, count);
  }

  // "*" then anything else: "*" and the texts of all remaining tokens, concatenated.
  void labelLiteral(Value& v) {
    std::string label = "*";
    while (s_.kind() != Token::End) {
      label += s_.text();
      s_.advance();
    }
    m_.label(v, std::move(label));
  }

  // A run of "-", "+" and "!" (at most kPrefixLimit), then an atom; the prefixes apply to the
  // atom's number leftmost first.
  void prefixForm(Value& v, char first) {
    char prefixes[kPrefixLimit];
    int count = 0;
    if (first) prefixes[count++] = first;
    while (count < kPrefixLimit && (s_.is('-') || s_.is('+') || s_.is('!'))) {
      prefixes[count++] = s_.text()[0];
      s_.advance();
    }
    if (s_.is('$')) {
      s_.advance();
      stringAtom(v);
    } else if (s_.is('%')) {
      s_.advance();
      intAtom(v);
    } else if (s_.kind() == Token::Number) {
      m_.number(v, s_.value());
      s_.advance();
    } else {
      m_.text(v, s_.text());
      if (s_.kind() != Token::End) s_.advance();
    }
    for (int i = 0; i < count; ++i) {
      if (prefixes[i] == '-') {
        m_.unary(Kind::Negate, v);
      } else if (prefixes[i] == '!') {
        m_.unary(Kind::Not, v);
      }
    }
  }

  Scanner& s_;
  M& m_;
};

// [direct] ---------------------------------------------------------------------------------------

// The maker that evaluates as the reader reads, as the language did: values are ArgValues,
// places are found as soon as they are read.
class Direct {
 public:
  using Value = ArgValue;
  // Where the tokens after a sigil lead: `found` when they form a reference whose inner
  // references resolved, then a numbered index or a name. The name views the expression text or
  // a string variable's text; nothing changes variables while a reference is read.
  struct Place {
    bool found = false;
    bool byName = false;
    int32_t index = -1;
    std::string_view name;
  };

  Faults faults;

  template <typename T>
  static T* lookUp(const Place& p) {
    if (!p.found) return nullptr;
    return p.byName ? named<T>(p.name) : numbered<T>(p.index);
  }

  int8_t type(const ArgValue& v) const { return static_cast<int8_t>(v.type); }
  void text(ArgValue& v, std::string_view t) { setString(v, t); }
  void label(ArgValue& v, std::string&& t) { setString(v, t); }
  void number(ArgValue& v, double n) { setNumber(v, n); }
  void binary(Kind op, ArgValue& v, const ArgValue& r) { applyBinary(op, v, r, faults); }
  void toText(ArgValue& v, int width) { toTextValue(v, width); }
  void byteRead(ArgValue& v, const ArgValue& operand, int count) {
    byteReadValue(v, operand, count, faults);
  }

  void unary(Kind kind, ArgValue& v) {
    if (kind == Kind::Negate) {
      v.number = -v.number;
    } else if (kind == Kind::Not) {
      v.number = v.number == 0 ? 1 : 0;
    } else if (kind == Kind::NotParen) {
      setNumber(v, v.number == 0 ? 1 : 0);
    } else {
      toNumberValue(v);
    }
  }

  void atom(Kind kind, ArgValue& v, const Place& p) {
    if (kind == Kind::IntAtom) {
      if (const int32_t* var = lookUp<int32_t>(p)) {
        setNumber(v, *var);
      } else {
        faults.fail(intVariableFault(), true);
        setNumber(v, 0);
      }
    } else if (const std::string* var = lookUp<std::string>(p)) {
      setString(v, *var);
    } else {
      faults.fail(stringVariableFault(), true);
      setString(v, std::string_view());
    }
  }

  void placeIndex(Place& p, int32_t index) { p = Place{true, false, index, {}}; }
  void placeName(Place& p, std::string_view name) { p = Place{true, true, -1, name}; }
  void placeMissing(Place& p) { p = Place(); }
  void placeRef(Kind kind, Place& p, const Place& inner) {
    p = Place();
    if (kind == Kind::PlaceIntRef) {
      if (const int32_t* var = lookUp<int32_t>(inner)) p = Place{true, false, *var, {}};
    } else if (const std::string* var = lookUp<std::string>(inner)) {
      p = Place{true, true, -1, *var};
    }
  }
};

// True when the whole text is one "%" or "$" reference (resolving or not).
bool isWholeReference(std::string_view text) {
  Scanner s(text);
  if (!s.is('%') && !s.is('$')) return false;
  s.advance();
  Direct d;
  Grammar<Direct> g(s, d);
  Direct::Place p;
  return g.place(p) && s.kind() == Token::End;
}

// Shows the first fault met, once, quoting `whole` (the text without its surrounding blanks). A
// text that is one whole unresolved reference is only made invalid: it may be a result variable,
// which the command checks and reports itself.
bool reportFault(const Faults& faults, std::string_view whole) {
  if (!faults.failed || (faults.unresolved && isWholeReference(whole))) return false;
  errorc(std::string(whole) + TSU_SJIS(" ※") + *faults.message);
  return true;
}

// [tree] -----------------------------------------------------------------------------------------

struct Node {
  Kind kind = Kind::Text;
  // The value's type, known from the text alone: every node always makes a value of this type.
  int8_t type = kTypeNumber;
  int8_t small = 0;  // ToText: the width; ByteRead: the count, -1 when none was written
  // Only numbers meet in this subtree (number constants, integer variables, and operators on
  // them): its value is a number with an empty text, computed on doubles alone by the program
  // starting at steps_[slot] (made for the topmost such node of each region, and for the right
  // operands inside it that are no leaf). `flat`: every operand of that program is a leaf.
  bool numeric = false;
  bool flat = false;
  uint16_t a = 0;     // values: the (left) operand or the place; places: the inner place
  uint16_t b = 0;     // binary operators: the right operand
  uint16_t size = 0;  // Text, PlaceName: the length of the text
  uint32_t slot = 0;  // Label: index in labels_; PlaceName: index in names_; see `numeric`
  union {
    double number = 0;  // Number; PlaceIndex: the index
    const char* chars;  // Text, PlaceName: the text (a word or a quoted text of the expression)
  };

  std::string_view text() const { return std::string_view(chars, size); }
  void setText(std::string_view t) {
    chars = t.data();
    size = static_cast<uint16_t>(t.size());
  }
};

// One step of a numeric program, which computes a numeric subtree in evaluation order into one
// accumulator. Number loads the operand, Negate and Not change the accumulator, a binary operator
// combines it with the operand, End gives it. The operand of a step is a constant, the integer
// variable of a place, or the value of another program (a right operand that is no leaf).
enum class Operand : uint8_t { None, Constant, Variable, Program };

struct Step {
  Kind kind = Kind::End;
  Operand operand = Operand::None;
  // A variable operand named by a word: its variable as last found is kept in the step (with the
  // variable generation then), so that reading it takes no walk through the nodes.
  bool named = false;
  uint16_t place = 0;  // Variable: the place
  union {
    double number = 0;  // Constant (and 0 for the steps without an operand)
    uint32_t program;   // Program: its first step
    void* var;          // Variable: as last found
  };
  uint64_t generation = 0;  // Variable: the variable generation `var` was found in
};

// The deepest a program's operand programs may nest: each level takes an operator and a
// parenthesis of the text's 255 bytes.
constexpr size_t kProgramNesting = 128;

// A named place's variable as last found, valid while the variable generation is unchanged.
struct NameCache {
  void* var = nullptr;
  uint64_t generation = 0;
};

// The maker that builds a form's nodes; values and places are node indexes. It drafts the nodes
// and programs in growing arrays and stores them into the form, in one block, at the end.
class TreeMaker {
 public:
  using Value = uint16_t;
  using Place = uint16_t;

  explicit TreeMaker(ParsedExpression& e) : e_(e) {
    nodes_.reserve(32);
    steps_.reserve(16);
  }

  const Node& node(uint16_t i) const { return nodes_[i]; }

  // Moves the draft into the form.
  void store() {
    const size_t bytes =
        nodes_.size() * sizeof(Node) + steps_.size() * sizeof(Step) + names_ * sizeof(NameCache);
    static_assert(alignof(Node) <= alignof(uint64_t) && alignof(Step) <= alignof(uint64_t) &&
                  alignof(NameCache) <= alignof(uint64_t) && sizeof(Node) % 8 == 0 &&
                  sizeof(Step) % 8 == 0);
    e_.block_ = std::make_unique<uint64_t[]>((bytes + 7) / 8);
    auto* at = reinterpret_cast<unsigned char*>(e_.block_.get());
    std::uninitialized_copy(nodes_.begin(), nodes_.end(), reinterpret_cast<Node*>(at));
    e_.nodes_ = std::launder(reinterpret_cast<const Node*>(at));
    at += nodes_.size() * sizeof(Node);
    std::uninitialized_copy(steps_.begin(), steps_.end(), reinterpret_cast<Step*>(at));
    e_.steps_ = std::launder(reinterpret_cast<Step*>(at));
    at += steps_.size() * sizeof(Step);
    std::uninitialized_value_construct_n(reinterpret_cast<NameCache*>(at), names_);
    e_.names_ = std::launder(reinterpret_cast<NameCache*>(at));
    if (!labels_.empty())
      e_.labels_ = std::make_unique<std::vector<std::string>>(std::move(labels_));
  }

  int8_t type(uint16_t v) const { return nodes_[v].type; }
  void text(uint16_t& v, std::string_view t) {
    v = add(Kind::Text, kTypeString);
    nodes_[v].setText(t);
  }
  void label(uint16_t& v, std::string&& t) {
    v = add(Kind::Label, kTypeString);
    nodes_[v].slot = static_cast<uint32_t>(labels_.size());
    labels_.push_back(std::move(t));
  }
  void number(uint16_t& v, double n) {
    v = add(Kind::Number, kTypeNumber);
    nodes_[v].number = n;
  }
  void binary(Kind op, uint16_t& v, uint16_t r) {
    v = add(op, binaryType(op, type(v), type(r)), v, r);
  }
  void unary(Kind kind, uint16_t& v) {
    v = add(kind, kind == Kind::Negate || kind == Kind::Not ? type(v) : kTypeNumber, v);
  }
  void toText(uint16_t& v, int width) {
    v = add(Kind::ToText, kTypeString, v);
    nodes_[v].small = static_cast<int8_t>(width);
  }
  void byteRead(uint16_t& v, uint16_t operand, int count) {
    v = add(Kind::ByteRead, kTypeNumber, operand);
    nodes_[v].small = static_cast<int8_t>(count);
  }
  void atom(Kind kind, uint16_t& v, uint16_t p) {
    v = add(kind, kind == Kind::IntAtom ? kTypeNumber : kTypeString, p);
  }

  void placeIndex(uint16_t& p, int32_t index) {
    p = add(Kind::PlaceIndex, kTypeNumber);
    nodes_[p].number = index;
  }
  void placeName(uint16_t& p, std::string_view name) {
    p = add(Kind::PlaceName, kTypeNumber);
    nodes_[p].setText(name);
    nodes_[p].slot = names_++;
  }
  void placeMissing(uint16_t& p) { p = add(Kind::PlaceMissing, kTypeNumber); }
  void placeRef(Kind kind, uint16_t& p, uint16_t inner) { p = add(kind, kTypeNumber, inner); }

  // Makes the programs of the numeric regions of the tree under `root` (once it is complete).
  void finish(uint16_t root) {
    Node& n = nodes_[root];
    if (n.numeric) {
      n.slot = program(root, 0);
    } else if (isBinary(n.kind)) {
      finish(n.a);
      finish(n.b);
    } else if (n.kind >= Kind::Negate && n.kind <= Kind::ByteRead) {
      finish(n.a);
    }
  }

 private:
  uint16_t add(Kind kind, int8_t type, uint16_t a = 0, uint16_t b = 0) {
    Node n;
    n.kind = kind;
    n.type = type;
    n.a = a;
    n.b = b;
    switch (kind) {
      case Kind::Number:
      case Kind::IntAtom:
        n.numeric = true;
        break;
      case Kind::Negate:
      case Kind::Not:
      case Kind::NotParen:
        n.numeric = nodes_[a].numeric;
        break;
      default:
        n.numeric = isBinary(kind) && nodes_[a].numeric && nodes_[b].numeric;
        break;
    }
    nodes_.push_back(n);
    return static_cast<uint16_t>(nodes_.size() - 1);
  }

  static bool isLeaf(const Node& n) { return n.kind == Kind::Number || n.kind == Kind::IntAtom; }

  // Appends the program of numeric subtree `node` and gives its first step: first the programs
  // of the right operands that are no leaf, then the steps along the left edge of the subtree.
  uint32_t program(uint16_t node, size_t nesting) {
    assert(nesting < kProgramNesting);
    subprograms(node, nesting);
    const auto first = static_cast<uint32_t>(steps_.size());
    flat_ = true;
    steps(node);
    Step end;
    steps_.push_back(end);
    nodes_[node].flat = flat_;
    return first;
  }

  void subprograms(uint16_t node, size_t nesting) {
    const Node& n = nodes_[node];
    if (isLeaf(n)) return;
    subprograms(n.a, nesting);
    if (isBinary(n.kind) && !isLeaf(nodes_[n.b])) {
      const uint32_t first = program(n.b, nesting + 1);
      nodes_[n.b].slot = first;
    }
  }

  void operand(Step& step, const Node& n) {
    if (n.kind == Kind::Number) {
      step.operand = Operand::Constant;
      step.number = n.number;
    } else if (n.kind == Kind::IntAtom) {
      step.operand = Operand::Variable;
      step.place = n.a;
      step.var = nullptr;
      step.named = nodes_[n.a].kind == Kind::PlaceName;
    } else {
      step.operand = Operand::Program;
      step.program = n.slot;
      flat_ = false;
    }
  }

  void steps(uint16_t node) {
    const Node n = nodes_[node];
    Step step;
    if (isLeaf(n)) {
      step.kind = Kind::Number;
      operand(step, n);
    } else if (n.kind == Kind::Negate || n.kind == Kind::Not || n.kind == Kind::NotParen) {
      steps(n.a);
      step.kind = n.kind == Kind::Negate ? Kind::Negate : Kind::Not;
    } else {
      steps(n.a);
      step.kind = n.kind;
      operand(step, nodes_[n.b]);
    }
    steps_.push_back(step);
  }

  ParsedExpression& e_;
  std::vector<Node> nodes_;
  std::vector<Step> steps_;
  uint32_t names_ = 0;
  std::vector<std::string> labels_;
  bool flat_ = true;
};

// [evaluation] -----------------------------------------------------------------------------------

// One evaluation of a form's nodes.
class Evaluation {
 public:
  explicit Evaluation(const ParsedExpression& e) : e_(e) {}

  Faults faults;

  // The variable a place names now, or null (undeclared, out of range, or an inner reference
  // that does not resolve).
  template <typename T>
  static T* resolve(const ParsedExpression& e, uint16_t place) {
    const Node& n = e.nodes_[place];
    switch (n.kind) {
      case Kind::PlaceIndex:
        return numbered<T>(static_cast<int32_t>(n.number));
      case Kind::PlaceName: {
        NameCache& cache = e.names_[n.slot];
        const uint64_t generation = variableGeneration();
        if (cache.var && cache.generation == generation) return static_cast<T*>(cache.var);
        T* var = named<T>(n.text());
        cache.var = var;
        cache.generation = generation;
        return var;
      }
      case Kind::PlaceIntRef: {
        const int32_t* inner = resolve<int32_t>(e, n.a);
        return inner ? numbered<T>(*inner) : nullptr;
      }
      case Kind::PlaceStringRef: {
        const std::string* inner = resolve<std::string>(e, n.a);
        return inner ? named<T>(*inner) : nullptr;
      }
      default:
        return nullptr;
    }
  }

  void eval(uint16_t node, ArgValue& v) {
    const Node& n = e_.nodes_[node];
    if (n.numeric) {
      setNumber(v, number(node));
      return;
    }
    switch (n.kind) {
      case Kind::Text:
        setString(v, n.text());
        break;
      case Kind::Label:
        setString(v, (*e_.labels_)[n.slot]);
        break;
      case Kind::StringAtom:
        if (const std::string* var = resolve<std::string>(e_, n.a)) {
          setString(v, *var);
        } else {
          faults.fail(stringVariableFault(), true);
          setString(v, std::string_view());
        }
        break;
      case Kind::Negate:
        eval(n.a, v);
        v.number = -v.number;
        break;
      case Kind::Not:
        eval(n.a, v);
        v.number = v.number == 0 ? 1 : 0;
        break;
      case Kind::NotParen:
        eval(n.a, v);
        setNumber(v, v.number == 0 ? 1 : 0);
        break;
      case Kind::ToText:
        eval(n.a, v);
        toTextValue(v, n.small);
        break;
      case Kind::ToNumber:
        eval(n.a, v);
        toNumberValue(v);
        break;
      case Kind::ByteRead: {
        ArgValue operand;
        eval(n.a, operand);
        byteReadValue(v, operand, n.small, faults);
        break;
      }
      default: {
        assert(isBinary(n.kind));
        eval(n.a, v);
        ArgValue r;
        eval(n.b, r);
        applyBinary(n.kind, v, r, faults);
        break;
      }
    }
    assert(v.type == n.type && "a value's type follows from the text alone");
  }

  // A numeric region's value: the number eval() would give, the same faults met in the same order.
  double number(uint16_t node) {
    const Node& n = e_.nodes_[node];
    return n.flat ? runFlat(&e_.steps_[n.slot]) : run(n.slot);
  }

 private:
  // A flat program: a load, then operators whose operand is a constant (0 for Negate and Not) or
  // a variable. The accumulator stays in a register: faults and look-ups are out of line.
  double runFlat(Step* step) {
    double acc = operand(*step);
    for (++step; step->kind != Kind::End; ++step) acc = combine(step->kind, acc, operand(*step));
    return acc;
  }

  // Any program. A right operand that is a program of its own runs in place: the step waits on a
  // frame with the accumulator until the operand's End.
  double run(uint32_t first) {
    struct Frame {
      Step* step;
      double acc;
    };
    Frame frames[kProgramNesting];
    size_t depth = 0;
    Step* step = &e_.steps_[first];
    double acc = 0;
    for (;;) {
      double b = 0;
      if (step->operand == Operand::Program) {
        frames[depth++] = Frame{step, acc};
        step = &e_.steps_[step->program];
        continue;
      }
      b = operand(*step);
      if (step->kind == Kind::End) {
        if (depth == 0) return acc;
        --depth;
        b = acc;
        acc = frames[depth].acc;
        step = frames[depth].step;
      }
      acc = combine(step->kind, acc, b);
      ++step;
    }
  }

  double combine(Kind kind, double acc, double b) {
    switch (kind) {
      case Kind::Number:
        return b;
      case Kind::Negate:
        return -acc;
      case Kind::Not:
        return acc == 0 ? 1 : 0;
      default:
        return numberOperator(kind, acc, b, faults);
    }
  }

  double operand(Step& step) {
    if (step.operand != Operand::Variable) return step.number;
    if (step.var && step.generation == variableGeneration()) [[likely]]
      return *static_cast<const int32_t*>(step.var);
    return variableNow(step);
  }

  // The variable operand's value found again; 0 after the fault when there is none.
  [[gnu::noinline]] double variableNow(Step& step) {
    int32_t* var = resolve<int32_t>(e_, step.place);
    if (step.named) {
      step.var = var;
      step.generation = variableGeneration();
    }
    if (var) return *var;
    faults.fail(intVariableFault(), true);
    return 0;
  }

  const ParsedExpression& e_;
};

}  // namespace expression_detail

using expression_detail::Direct;
using expression_detail::Evaluation;
using expression_detail::Grammar;
using expression_detail::Kind;
using expression_detail::TreeMaker;

namespace {

// The operator after an assignment target: "=", "<<=", ">>=" or one of "+-*/%\&|^" and "=".
// False when there is none (the scanner then stands anywhere after the target).
bool readAssignOperator(Scanner& s, AssignOp& op) {
  if (s.is('=')) {
    op = AssignOp::Assign;
    s.advance();
    return true;
  }
  if (s.is('<') || s.is('>')) {
    const char c = s.text()[0];
    s.advance();
    if (!s.is(c)) return false;
    s.advance();
    if (!s.is('=')) return false;
    s.advance();
    op = c == '<' ? AssignOp::ShiftLeft : AssignOp::ShiftRight;
    return true;
  }
  if (s.kind() != Token::Byte) return false;
  switch (s.text()[0]) {
    case '+':
      op = AssignOp::Add;
      break;
    case '-':
      op = AssignOp::Subtract;
      break;
    case '*':
      op = AssignOp::Multiply;
      break;
    case '/':
      op = AssignOp::Divide;
      break;
    case '%':
      op = AssignOp::Remainder;
      break;
    case '\\':
      op = AssignOp::IntDivide;
      break;
    case '&':
      op = AssignOp::And;
      break;
    case '|':
      op = AssignOp::Or;
      break;
    case '^':
      op = AssignOp::Xor;
      break;
    default:
      return false;
  }
  s.advance();
  if (!s.is('=')) return false;
  s.advance();
  return true;
}

}  // namespace

// [forms] ----------------------------------------------------------------------------------------

ParsedExpression::ParsedExpression() = default;
ParsedExpression::~ParsedExpression() = default;

ParsedExpression::ParsedExpression(ParsedExpression&& other) noexcept {
  *this = std::move(other);
}

// The block moves along, so the places inside it stay where they are.
ParsedExpression& ParsedExpression::operator=(ParsedExpression&& other) noexcept {
  whole_ = other.whole_;
  shape_ = other.shape_;
  root_ = other.root_;
  numeric_ = other.numeric_;
  nodes_ = std::exchange(other.nodes_, nullptr);
  steps_ = std::exchange(other.steps_, nullptr);
  names_ = std::exchange(other.names_, nullptr);
  block_ = std::move(other.block_);
  labels_ = std::move(other.labels_);
  other.clear();
  return *this;
}

ParsedExpression::ParsedExpression(std::string_view text) {
  assign(text);
}

void ParsedExpression::clear() {
  whole_ = {};
  shape_ = Shape::Empty;
  root_ = 0;
  numeric_ = false;
  nodes_ = nullptr;
  steps_ = nullptr;
  names_ = nullptr;
  block_.reset();
  labels_.reset();
}

void ParsedExpression::assign(std::string_view text) {
  clear();
  whole_ = trimSpace(text);
  if (text.size() > kExpressionLimit) {
    shape_ = Shape::TooLong;
    return;
  }
  Scanner s(text);
  if (s.kind() == Token::End) return;
  TreeMaker m(*this);
  Grammar<TreeMaker> g(s, m);
  g.logic(root_);
  m.finish(root_);
  m.store();
  shape_ = Shape::Tree;
  numeric_ = nodes_[root_].numeric;
}

void ParsedExpression::evaluate(ArgValue& v, bool& reported) const {
  reported = false;
  if (shape_ == Shape::Tree) {
    Evaluation e(*this);
    e.eval(root_, v);
    if (!e.faults.failed) return;
    reported = reportFault(e.faults, whole_);
  } else if (shape_ == Shape::TooLong) {
    errorc(TSU_SJIS("式が長すぎます(255バイトまで)"));
    reported = true;
  }
  // No token, or a fault: implementations that do not test the type read 0 or the empty text.
  v.text.clear();
  v.number = 0;
  v.type = kTypeInvalid;
}

bool ParsedExpression::evaluateNumber(double& number, bool& reported) const {
  assert(numeric_);
  reported = false;
  Evaluation e(*this);
  number = e.number(root_);
  if (!e.faults.failed) return true;
  reported = reportFault(e.faults, whole_);
  number = 0;
  return false;
}

ParsedAssignment::ParsedAssignment(std::string_view assignment) : text_(assignment) {
  if (assignment.size() > kExpressionLimit) return;  // NotTarget
  target_.whole_ = trimSpace(assignment);
  TreeMaker m(target_);
  read(m);
  m.store();
}

void ParsedAssignment::read(expression_detail::TreeMaker& m) {
  const std::string_view assignment = text_;
  Scanner s(assignment);
  Grammar<TreeMaker> g(s, m);
  if (s.is('$') || s.is('%')) {
    kind_ = s.is('$') ? TargetKind::String : TargetKind::Int;
    s.advance();
    if (!g.place(place_)) return;
    targetNamed_ = m.node(place_).kind == Kind::PlaceName;
  } else if (s.is('*')) {
    // "*$" reference "(" index ")" [N]
    s.advance();
    if (!s.is('$')) return;
    s.advance();
    kind_ = TargetKind::Bytes;
    if (!g.place(place_) || !s.is('(')) return;
    s.advance();
    g.logic(index_);
    m.finish(index_);
    if (!s.is(')')) {
      closeMissing_ = true;
      return;
    }
    s.advance();
    if (s.kind() == Token::Number) {
      byteCount_ = s.text()[0] - '0';
      s.advance();
    }
  } else {
    return;
  }
  shape_ = TargetStatus::BadOperator;
  const size_t opStart = s.start();
  if (!readAssignOperator(s, op_)) return;
  shape_ = TargetStatus::Ok;
  opText_ = assignment.substr(opStart, s.consumedEnd() - opStart);
  valueText_ = assignment.substr(s.consumedEnd());
  value_.assign(valueText_);
}

// The order of the checks is the order in which the reader met them: a text that is no target
// at all, the target's variable, a byte target's index (its fault reported), its closing
// parenthesis, its variable, then the operator.
TargetStatus ParsedAssignment::resolveTargetNow(AssignmentTarget& target) const {
  target = AssignmentTarget();
  if (shape_ == TargetStatus::NotTarget && !closeMissing_) return TargetStatus::NotTarget;
  target.kind = kind_;
  const uint64_t generation = variableGeneration();
  switch (kind_) {
    case TargetKind::Int:
      target.intVar = targetVar_ && targetGeneration_ == generation
                          ? static_cast<int32_t*>(targetVar_)
                          : Evaluation::resolve<int32_t>(target_, place_);
      if (!target.intVar) return TargetStatus::UnresolvedInt;
      if (targetNamed_) targetVar_ = target.intVar;
      break;
    case TargetKind::String:
      target.stringVar = targetVar_ && targetGeneration_ == generation
                             ? static_cast<std::string*>(targetVar_)
                             : Evaluation::resolve<std::string>(target_, place_);
      if (!target.stringVar) return TargetStatus::UnresolvedString;
      if (targetNamed_) targetVar_ = target.stringVar;
      break;
    case TargetKind::Bytes: {
      target.stringVar = Evaluation::resolve<std::string>(target_, place_);
      Evaluation e(target_);
      ArgValue index;
      e.eval(index_, index);
      if (e.faults.failed) {
        reportFault(e.faults, target_.whole_);  // never one whole reference: always shown
        return TargetStatus::Reported;
      }
      if (closeMissing_) return TargetStatus::NotTarget;
      target.byteIndex = truncateToInt32(index.number);
      target.byteCount = byteCount_;
      if (!target.stringVar) return TargetStatus::UnresolvedString;
      break;
    }
  }
  targetGeneration_ = generation;
  if (shape_ != TargetStatus::Ok) return shape_;
  target.op = op_;
  target.opText = opText_;
  target.valueText = valueText_;
  return TargetStatus::Ok;
}

// [entry] ----------------------------------------------------------------------------------------

ArgValue evaluateArgument(std::string_view text, bool& reported) {
  reported = false;
  ArgValue v;
  if (text.size() > kExpressionLimit) {
    errorc(TSU_SJIS("式が長すぎます(255バイトまで)"));
    reported = true;
    return v;
  }
  Scanner s(text);
  if (s.kind() == Token::End) return v;
  Direct d;
  Grammar<Direct> g(s, d);
  g.logic(v);
  if (d.faults.failed) {
    // Implementations that do not test the type read 0 or the empty text.
    v.text.clear();
    v.number = 0;
    v.type = kTypeInvalid;
    reported = reportFault(d.faults, trimSpace(text));
  }
  return v;
}

ArgValue evaluateArgument(std::string_view text) {
  bool reported;
  return evaluateArgument(text, reported);
}

namespace {

// The whole text must be one reference introduced by `sigil`.
template <typename T>
T* resolveWhole(std::string_view text, char sigil, VariableKey* key) {
  if (text.size() > kExpressionLimit) return nullptr;
  Scanner s(text);
  if (!s.is(sigil)) return nullptr;
  s.advance();
  Direct d;
  Grammar<Direct> g(s, d);
  Direct::Place p;
  if (!g.place(p) || !p.found || s.kind() != Token::End) return nullptr;
  T* var = Direct::lookUp<T>(p);
  if (key) {
    key->index = p.byName ? -1 : p.index;
    key->name.assign(p.name);
  }
  return var;
}

}  // namespace

int32_t* resolveIntReference(std::string_view text) {
  return resolveWhole<int32_t>(text, '%', nullptr);
}

std::string* resolveStringReference(std::string_view text) {
  return resolveWhole<std::string>(text, '$', nullptr);
}

bool resolveIntReferenceKey(std::string_view text, VariableKey& key) {
  return resolveWhole<int32_t>(text, '%', &key) != nullptr;
}

bool resolveStringReferenceKey(std::string_view text, VariableKey& key) {
  return resolveWhole<std::string>(text, '$', &key) != nullptr;
}

TargetStatus parseAssignmentTarget(std::string_view assignment, AssignmentTarget& target) {
  target = AssignmentTarget();
  if (assignment.size() > kExpressionLimit) return TargetStatus::NotTarget;
  Scanner s(assignment);
  Direct d;
  Grammar<Direct> g(s, d);
  Direct::Place p;
  if (s.is('$')) {
    s.advance();
    target.kind = TargetKind::String;
    if (!g.place(p)) return TargetStatus::NotTarget;
    target.stringVar = Direct::lookUp<std::string>(p);
    if (!target.stringVar) return TargetStatus::UnresolvedString;
  } else if (s.is('%')) {
    s.advance();
    target.kind = TargetKind::Int;
    if (!g.place(p)) return TargetStatus::NotTarget;
    target.intVar = Direct::lookUp<int32_t>(p);
    if (!target.intVar) return TargetStatus::UnresolvedInt;
  } else if (s.is('*')) {
    // "*$" reference "(" index ")" [N]
    s.advance();
    if (!s.is('$')) return TargetStatus::NotTarget;
    s.advance();
    target.kind = TargetKind::Bytes;
    if (!g.place(p) || !s.is('(')) return TargetStatus::NotTarget;
    target.stringVar = Direct::lookUp<std::string>(p);
    s.advance();
    ArgValue index;
    g.logic(index);
    if (d.faults.failed) {
      reportFault(d.faults, trimSpace(assignment));  // never one whole reference: always shown
      return TargetStatus::Reported;
    }
    if (!s.is(')')) return TargetStatus::NotTarget;
    s.advance();
    target.byteIndex = truncateToInt32(index.number);
    if (s.kind() == Token::Number) {
      target.byteCount = s.text()[0] - '0';
      s.advance();
    }
    if (!target.stringVar) return TargetStatus::UnresolvedString;
  } else {
    return TargetStatus::NotTarget;
  }

  const size_t opStart = s.start();
  if (!readAssignOperator(s, target.op)) return TargetStatus::BadOperator;
  target.opText = assignment.substr(opStart, s.consumedEnd() - opStart);
  target.valueText = assignment.substr(s.consumedEnd());
  return TargetStatus::Ok;
}

}  // namespace tsumugi
