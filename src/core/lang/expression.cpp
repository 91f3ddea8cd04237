// The expression evaluator.
//
// Index:
//   [numbers]    double -> integer truncations
//   [scanner]    one token at a time from the expression text
//   [references] "%..." and "$..." forms
//   [grammar]    logic, comparison, additive, multiplicative and unary levels
//   [entry]      evaluateArgument, the reference resolvers, the `cal` target parse
//
// The scanner works on a view of the caller's text and never copies or reads past it; the text is
// at most kExpressionLimit bytes, the size of the buffer the script language was written for.
// Each evaluation has its own scanner (the language had one global one), so resolving a reference
// in the middle of an evaluation is safe.
#include "core/lang/expression.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/convert/convert.h"
#include "core/runtime/error.h"
#include "core/lang/script.h"

namespace tsumugi {

// [numbers] --------------------------------------------------------------------------------------

int32_t truncateToInt32(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return INT32_MIN;
}

int64_t truncateToInt64(double value) {
  if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
    return static_cast<int64_t>(value);
  return INT64_MIN;
}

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

// [references] -----------------------------------------------------------------------------------

// What followed a "%" or "$": no reference at all (nothing consumed), a reference naming no
// variable, or a variable.
enum class Ref { None, Missing, Found };

// Where the tokens after a sigil lead: a numbered index or a name. The name views the expression
// text or a string variable's text; nothing changes variables while a reference is read.
struct RefPlace {
  bool byName = false;
  int32_t index = -1;
  std::string_view name;
};

template <typename T>
Ref reference(Scanner& s, T*& var, VariableKey* key);

// The tokens after a sigil: a number (numbered variable), a word (named variable), "%" and an
// integer reference (numbered by its value) or "$" and a string reference (named by its text).
// Found here means the tokens form a reference whose inner references resolved.
Ref readPlace(Scanner& s, RefPlace& place) {
  if (s.kind() == Token::Number) {
    place.index = truncateToInt32(s.value());
  } else if (s.kind() == Token::Word) {
    place.byName = true;
    place.name = s.text();
  } else if (s.is('%')) {
    s.advance();
    int32_t* inner = nullptr;
    if (reference(s, inner, nullptr) != Ref::Found) return Ref::Missing;
    place.index = *inner;
    return Ref::Found;
  } else if (s.is('$')) {
    s.advance();
    std::string* inner = nullptr;
    if (reference(s, inner, nullptr) != Ref::Found) return Ref::Missing;
    place.byName = true;
    place.name = *inner;
    return Ref::Found;
  } else {
    return Ref::None;
  }
  s.advance();
  return Ref::Found;
}

int32_t* lookUp(const RefPlace& p, int32_t*) {
  return p.byName ? findIntVariable(p.name) : numberedIntVariable(p.index);
}
std::string* lookUp(const RefPlace& p, std::string*) {
  return p.byName ? findStringVariable(p.name) : numberedStringVariable(p.index);
}

// An integer reference when T is int32_t, a string reference when T is std::string.
template <typename T>
Ref reference(Scanner& s, T*& var, VariableKey* key) {
  var = nullptr;
  RefPlace place;
  const Ref r = readPlace(s, place);
  if (r != Ref::Found) return r;
  var = lookUp(place, static_cast<T*>(nullptr));
  if (key) {
    key->index = place.byName ? -1 : place.index;
    key->name.assign(place.name);
  }
  return var ? Ref::Found : Ref::Missing;
}

Ref intReference(Scanner& s, int32_t*& var, VariableKey* key) {
  return reference(s, var, key);
}
Ref stringReference(Scanner& s, std::string*& var, VariableKey* key) {
  return reference(s, var, key);
}

// [grammar] --------------------------------------------------------------------------------------

// At most this many "-", "+" and "!" tokens form one prefix run.
constexpr int kPrefixLimit = 256;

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

// A one-byte text (a sigil taken as text, the label asterisk).
void setString(ArgValue& v, char c) {
  v.text.assign(1, c);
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

// True when the whole text is one "%" or "$" reference (resolving or not).
bool isWholeReference(std::string_view text) {
  Scanner s(text);
  Ref r = Ref::None;
  if (s.is('%')) {
    s.advance();
    int32_t* var = nullptr;
    r = intReference(s, var, nullptr);
  } else if (s.is('$')) {
    s.advance();
    std::string* var = nullptr;
    r = stringReference(s, var, nullptr);
  }
  return r != Ref::None && s.kind() == Token::End;
}

class Evaluator {
 public:
  // `whole` is the text reports quote, without its surrounding blanks.
  Evaluator(Scanner& s, std::string_view whole) : s_(s), whole_(trimSpace(whole)) {}

  bool failed() const { return failed_; }

  // Shows the first fault met, once. A text that is one whole unresolved reference is only made
  // invalid: it may be a result variable, which the command checks and reports itself.
  bool reportFault() const {
    if (!failed_ || (unresolved_ && isWholeReference(whole_))) return false;
    errorc(std::string(whole_) + TSU_SJIS(" ※") + *fault_);
    return true;
  }

  // 1. "&&", "&", "||", "|", "^", one precedence.
  void logic(ArgValue& v) {
    comparison(v);
    for (;;) {
      enum { LogicAnd, BitAnd, LogicOr, BitOr, BitXor } op;
      if (s_.is('&')) {
        s_.advance();
        op = BitAnd;
        if (s_.is('&')) {
          op = LogicAnd;
          s_.advance();
        }
      } else if (s_.is('|')) {
        s_.advance();
        op = BitOr;
        if (s_.is('|')) {
          op = LogicOr;
          s_.advance();
        }
      } else if (s_.is('^')) {
        s_.advance();
        op = BitXor;
      } else {
        return;
      }
      ArgValue r;
      comparison(r);
      const int32_t a = truncateToInt32(v.number);
      const int32_t b = truncateToInt32(r.number);
      switch (op) {
        case LogicAnd:
          v.number = (v.number != 0 && r.number != 0) ? 1 : 0;
          break;
        case LogicOr:
          v.number = (v.number != 0 || r.number != 0) ? 1 : 0;
          break;
        case BitAnd:
          v.number = a & b;
          break;
        case BitOr:
          v.number = a | b;
          break;
        case BitXor:
          v.number = a ^ b;
          break;
      }
    }
  }

  // 2. "<", "<=", "<<", ">", ">=", ">>", "==", "!=", one precedence. "==" and "!=" are two
  // one-byte tokens and the second is taken whatever it is.
  void comparison(ArgValue& v) {
    additive(v);
    for (;;) {
      enum { Less, LessEqual, ShiftLeft, Greater, GreaterEqual, ShiftRight, Equal, NotEqual } op;
      if (s_.is('<') || s_.is('>')) {
        const bool less = s_.is('<');
        s_.advance();
        if (s_.is('=')) {
          op = less ? LessEqual : GreaterEqual;
          s_.advance();
        } else if (s_.is(less ? '<' : '>')) {
          op = less ? ShiftLeft : ShiftRight;
          s_.advance();
        } else {
          op = less ? Less : Greater;
        }
      } else if (s_.is('=') || s_.is('!')) {
        op = s_.is('=') ? Equal : NotEqual;
        s_.advance();
        s_.advance();
      } else {
        return;
      }
      ArgValue r;
      additive(r);
      if (op == ShiftLeft || op == ShiftRight) {
        const int32_t a = truncateToInt32(v.number);
        const int32_t shift = truncateToInt32(r.number) & 31;
        v.number =
            op == ShiftLeft ? static_cast<int32_t>(static_cast<uint32_t>(a) << shift) : a >> shift;
        continue;
      }
      bool result;
      if (r.type == kTypeString) {
        const int c = std::string_view(v.text).compare(r.text);  // bytewise, unsigned
        switch (op) {
          case Less:
            result = c < 0;
            break;
          case LessEqual:
            result = c <= 0;
            break;
          case Greater:
            result = c > 0;
            break;
          case GreaterEqual:
            result = c >= 0;
            break;
          case Equal:
            result = c == 0;
            break;
          default:
            result = c != 0;
            break;
        }
      } else {
        const double a = v.number;
        const double b = r.number;
        switch (op) {
          case Less:
            result = a < b;
            break;
          case LessEqual:
            result = a <= b;
            break;
          case Greater:
            result = a > b;
            break;
          case GreaterEqual:
            result = a >= b;
            break;
          case Equal:
            result = a == b;
            break;
          default:
            result = a != b;
            break;
        }
      }
      v.number = result ? 1 : 0;
      v.type = kTypeNumber;
    }
  }

  // 3. "+" and "-". "+" with a string: string + string appends, string + n drops the first n
  // bytes, n + string gives the string from byte n on (as a string).
  void additive(ArgValue& v) {
    multiplicative(v);
    for (;;) {
      const bool plus = s_.is('+');
      if (!plus && !s_.is('-')) return;
      s_.advance();
      ArgValue r;
      multiplicative(r);
      if (!plus) {
        v.number -= r.number;
      } else if (v.type == kTypeString) {
        if (r.type == kTypeString) {
          v.text += r.text;
        } else {
          v.text.erase(0, clampedOffset(r.number, v.text.size()));
        }
      } else if (r.type == kTypeString) {
        v.text.assign(r.text, clampedOffset(v.number, r.text.size()));
        v.type = kTypeString;
      } else {
        v.number += r.number;
      }
    }
  }

  // 4. "*", "/" (floating point), "\" (divide, truncate to a 32-bit integer), "%" (floating-point
  // remainder with the left operand's sign). A zero divisor is reported and leaves the left
  // operand as it was.
  void multiplicative(ArgValue& v) {
    unary(v);
    for (;;) {
      char op;
      if (s_.is('*') || s_.is('/') || s_.is('\\') || s_.is('%')) {
        op = s_.text()[0];
      } else {
        return;
      }
      s_.advance();
      ArgValue r;
      unary(r);
      if (op == '*') {
        v.number *= r.number;
      } else if (r.number == 0) {
        fail(TSU_SJIS("0 で除算しようとしました"));
      } else if (op == '/') {
        v.number /= r.number;
      } else if (op == '\\') {
        v.number = truncateToInt32(v.number / r.number);
      } else {
        v.number = std::fmod(v.number, r.number);
      }
    }
  }

  // 5. The unary level.
  void unary(ArgValue& v) {
    if (s_.kind() == Token::Word) {
      setString(v, s_.text());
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
      setNumber(v, v.number == 0 ? 1 : 0);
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

 private:
  void fail(const std::string& message, bool unresolved = false) {
    if (failed_) return;
    failed_ = true;
    fault_ = &message;
    unresolved_ = unresolved;
  }

  void closeParen() {
    if (s_.is(')')) s_.advance();
  }

  // "$(" expression ")" [width]: a number becomes its decimal text (truncated), zero-padded to the
  // width given by the first character of a following number token.
  void toText(ArgValue& v) {
    logic(v);
    closeParen();
    if (v.type == kTypeString) return;
    int width = 0;
    if (s_.kind() == Token::Number) {
      width = s_.text()[0] - '0';
      s_.advance();
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, truncateToInt32(v.number));
    setString(v, buffer);
  }

  // "%(" expression ")": a string starting with "x" is read as hexadecimal, any other as a decimal
  // number; a number stays.
  void toNumber(ArgValue& v) {
    logic(v);
    closeParen();
    if (v.type != kTypeString) return;
    const double number =
        !v.text.empty() && v.text[0] == 'x' ? static_cast<double>(stoi16(v.text)) : stod10(v.text);
    setNumber(v, number);
  }

  // After a "$": the string variable's text. A "$" that no reference follows is taken as text.
  void stringAtom(ArgValue& v) {
    std::string* var = nullptr;
    switch (stringReference(s_, var, nullptr)) {
      case Ref::None:
        setString(v, '$');
        break;
      case Ref::Missing:
        fail(TSU_SJIS("文字列変数が不正です"), true);
        setString(v, std::string_view());
        break;
      case Ref::Found:
        setString(v, *var);
        break;
    }
  }

  // After a "%": the integer variable's value. A "%" that no reference follows is taken as text.
  void intAtom(ArgValue& v) {
    int32_t* var = nullptr;
    switch (intReference(s_, var, nullptr)) {
      case Ref::None:
        setString(v, '%');
        break;
      case Ref::Missing:
        fail(TSU_SJIS("数値変数が不正です"), true);
        setNumber(v, 0);
        break;
      case Ref::Found:
        setNumber(v, *var);
        break;
    }
  }

  // "*" then "(" or "$": the operand's text read as bytes: N (1 to 4, the first character of a
  // following number token) bytes little-endian, else the first byte. The terminator after the
  // text reads as 0, as it always did; a read beyond it is reported.
  void byteRead(ArgValue& v) {
    ArgValue operand;
    unary(operand);
    const std::string& t = operand.text;
    uint32_t result = 0;
    if (s_.kind() == Token::Number) {
      const int count = s_.text()[0] - '0';
      s_.advance();
      if (count < 1 || count > 4) {
        fail(TSU_SJIS("バイト数が不正です"));
      } else if (static_cast<size_t>(count) > t.size() + 1) {
        fail(TSU_SJIS("文字列の範囲外を読み込もうとしました"));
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

  // "*" then anything else: "*" and the texts of all remaining tokens, concatenated.
  void labelLiteral(ArgValue& v) {
    setString(v, '*');
    while (s_.kind() != Token::End) {
      v.text += s_.text();
      s_.advance();
    }
  }

  // A run of "-", "+" and "!" (at most kPrefixLimit), then an atom; the prefixes apply to the
  // atom's number leftmost first.
  void prefixForm(ArgValue& v, char first) {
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
      setNumber(v, s_.value());
      s_.advance();
    } else {
      setString(v, s_.text());
      if (s_.kind() != Token::End) s_.advance();
    }
    for (int i = 0; i < count; ++i) {
      if (prefixes[i] == '-') {
        v.number = -v.number;
      } else if (prefixes[i] == '!') {
        v.number = v.number == 0 ? 1 : 0;
      }
    }
  }

  Scanner& s_;
  std::string_view whole_;
  bool failed_ = false;
  bool unresolved_ = false;
  const std::string* fault_ = nullptr;
};

}  // namespace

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
  Evaluator e(s, text);
  e.logic(v);
  if (e.failed()) {
    // Implementations that do not test the type read 0 or the empty text.
    v.text.clear();
    v.number = 0;
    v.type = kTypeInvalid;
    reported = e.reportFault();
  }
  return v;
}

ArgValue evaluateArgument(std::string_view text) {
  bool reported;
  return evaluateArgument(text, reported);
}

namespace {

// The whole text must be one reference introduced by `sigil`.
template <typename T, typename Parse>
T* resolveWhole(std::string_view text, char sigil, VariableKey* key, Parse parse) {
  if (text.size() > kExpressionLimit) return nullptr;
  Scanner s(text);
  if (!s.is(sigil)) return nullptr;
  s.advance();
  T* var = nullptr;
  if (parse(s, var, key) != Ref::Found || s.kind() != Token::End) return nullptr;
  return var;
}

}  // namespace

int32_t* resolveIntReference(std::string_view text) {
  return resolveWhole<int32_t>(text, '%', nullptr, intReference);
}

std::string* resolveStringReference(std::string_view text) {
  return resolveWhole<std::string>(text, '$', nullptr, stringReference);
}

bool resolveIntReferenceKey(std::string_view text, VariableKey& key) {
  return resolveWhole<int32_t>(text, '%', &key, intReference) != nullptr;
}

bool resolveStringReferenceKey(std::string_view text, VariableKey& key) {
  return resolveWhole<std::string>(text, '$', &key, stringReference) != nullptr;
}

TargetStatus parseAssignmentTarget(std::string_view assignment, AssignmentTarget& target) {
  target = AssignmentTarget();
  if (assignment.size() > kExpressionLimit) return TargetStatus::NotTarget;
  Scanner s(assignment);
  if (s.is('$')) {
    s.advance();
    target.kind = TargetKind::String;
    Ref r = stringReference(s, target.stringVar, nullptr);
    if (r == Ref::None) return TargetStatus::NotTarget;
    if (r == Ref::Missing) return TargetStatus::UnresolvedString;
  } else if (s.is('%')) {
    s.advance();
    target.kind = TargetKind::Int;
    Ref r = intReference(s, target.intVar, nullptr);
    if (r == Ref::None) return TargetStatus::NotTarget;
    if (r == Ref::Missing) return TargetStatus::UnresolvedInt;
  } else if (s.is('*')) {
    // "*$" reference "(" index ")" [N]
    s.advance();
    if (!s.is('$')) return TargetStatus::NotTarget;
    s.advance();
    target.kind = TargetKind::Bytes;
    Ref r = stringReference(s, target.stringVar, nullptr);
    if (r == Ref::None || !s.is('(')) return TargetStatus::NotTarget;
    s.advance();
    Evaluator e(s, assignment);
    ArgValue index;
    e.logic(index);
    if (e.failed()) {
      e.reportFault();  // never one whole reference: always shown
      return TargetStatus::Reported;
    }
    if (!s.is(')')) return TargetStatus::NotTarget;
    s.advance();
    target.byteIndex = truncateToInt32(index.number);
    if (s.kind() == Token::Number) {
      target.byteCount = s.text()[0] - '0';
      s.advance();
    }
    if (r == Ref::Missing) return TargetStatus::UnresolvedString;
  } else {
    return TargetStatus::NotTarget;
  }

  const size_t opStart = s.start();
  if (s.is('=')) {
    target.op = AssignOp::Assign;
    s.advance();
  } else if (s.is('<') || s.is('>')) {
    const char c = s.text()[0];
    s.advance();
    if (!s.is(c)) return TargetStatus::BadOperator;
    s.advance();
    if (!s.is('=')) return TargetStatus::BadOperator;
    s.advance();
    target.op = c == '<' ? AssignOp::ShiftLeft : AssignOp::ShiftRight;
  } else if (s.kind() == Token::Byte) {
    switch (s.text()[0]) {
      case '+':
        target.op = AssignOp::Add;
        break;
      case '-':
        target.op = AssignOp::Subtract;
        break;
      case '*':
        target.op = AssignOp::Multiply;
        break;
      case '/':
        target.op = AssignOp::Divide;
        break;
      case '%':
        target.op = AssignOp::Remainder;
        break;
      case '\\':
        target.op = AssignOp::IntDivide;
        break;
      case '&':
        target.op = AssignOp::And;
        break;
      case '|':
        target.op = AssignOp::Or;
        break;
      case '^':
        target.op = AssignOp::Xor;
        break;
      default:
        return TargetStatus::BadOperator;
    }
    s.advance();
    if (!s.is('=')) return TargetStatus::BadOperator;
    s.advance();
  } else {
    return TargetStatus::BadOperator;
  }
  target.opText = assignment.substr(opStart, s.consumedEnd() - opStart);
  target.valueText = assignment.substr(s.consumedEnd());
  return TargetStatus::Ok;
}

}  // namespace tsumugi
