// The expression evaluator: every level and operator, the type rules and the written quirks,
// references of every form, the faults it reports, and the double -> integer truncation.
#include "core/lang/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/lang/interpreter.h"
#include "core/lang/variables.h"
#include "core/runtime/error.h"
#include "support/command_helpers.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::sj;

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetTestEngine();
    interp().slots[0].displayName = "script/0.txt";
    setErrorCommandName("test");
    declareIntVariable("a") = 5;
    declareIntVariable("b") = -3;
    declareIntVariable("i") = 2;
    *numberedIntVariable(2) = 11;
    declareStringVariable("s") = "abcdef";
    declareStringVariable("nm") = "a";
    declareStringVariable("w") = "s";
    declareStringVariable("e") = "";
    *numberedStringVariable(2) = "two";
  }
  void TearDown() override { test::resetTestEngine(); }

  // Evaluates from a heap block of exactly the text's size, so that AddressSanitizer catches any
  // read past the end of the input.
  static ArgValue eval(const std::string& text) {
    const std::unique_ptr<char[]> exact = exactCopy(text);
    return evaluateArgument(std::string_view(exact.get(), text.size()));
  }
  static std::unique_ptr<char[]> exactCopy(const std::string& text) {
    std::unique_ptr<char[]> exact(new char[text.size() ? text.size() : 1]);
    std::copy(text.begin(), text.end(), exact.get());
    return exact;
  }

  std::vector<std::string> reports() const { return test::shownTexts(io.boxes); }

  test::TempGameDir dir;
  test::CaptureIo io;
};

struct Case {
  std::string expression;
  int32_t type;
  double number;
  std::string text;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "\"" << c.expression << "\"";
}

class GrammarTest : public ExpressionTest, public ::testing::WithParamInterface<Case> {};

TEST_P(GrammarTest, Evaluates) {
  const Case& c = GetParam();
  const ArgValue v = eval(c.expression);
  EXPECT_EQ(v.type, c.type);
  if (std::isnan(c.number)) {
    EXPECT_TRUE(std::isnan(v.number));
  } else {
    EXPECT_EQ(v.number, c.number);
  }
  EXPECT_EQ(v.text, c.text);
  EXPECT_TRUE(io.boxes.shown().empty()) << reports()[0];
}

constexpr int32_t N = kTypeNumber;
constexpr int32_t S = kTypeString;

// A statement keeps the parsed form of its text and evaluates it at every run: each run must
// give what reading the text gives.
TEST_P(GrammarTest, ParsedFormGivesTheSameAtEveryRun) {
  const Case& c = GetParam();
  const std::unique_ptr<char[]> exact = exactCopy(c.expression);
  const ParsedExpression form(std::string_view(exact.get(), c.expression.size()));
  for (int run = 1; run <= 2; ++run) {
    ArgValue v;
    v.text = "left over";
    bool reported = true;
    form.evaluate(v, reported);
    EXPECT_FALSE(reported) << "run " << run;
    EXPECT_EQ(v.type, c.type) << "run " << run;
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(v.number)) << "run " << run;
    } else {
      EXPECT_EQ(v.number, c.number) << "run " << run;
    }
    EXPECT_EQ(v.text, c.text) << "run " << run;
  }
  EXPECT_TRUE(io.boxes.shown().empty()) << reports()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, GrammarTest,
    ::testing::Values(Case{"42", N, 42, ""}, Case{"  3.25\t", N, 3.25, ""}, Case{"0x1F", N, 31, ""},
                      Case{"0xFFFFFFFF", N, 4294967295.0, ""},  // unsigned, not -1
                      Case{"0xg", N, 0, ""},                    // "0" then the word "xg"
                      Case{"4294967296", N, 4294967296.0, ""},  // decimal digit runs do not wrap
                      Case{"1.2.3", N, 1.2, ""}, Case{"5.", N, 5, ""},
                      Case{"1e5", N, 1, ""},   // no exponent: "1" then the word "e5"
                      Case{"0X10", N, 0, ""},  // only a lower-case x makes a hexadecimal number
                      Case{"abc", S, 0, "abc"}, Case{"a.b@c_9", S, 0, "a.b@c_9"},
                      Case{".5", S, 0, ".5"},  // a dot starts a word, not a number
                      Case{"'a,b'", S, 0, "a,b"}, Case{"\"it's\"", S, 0, "it's"},
                      Case{"''", S, 0, ""}, Case{"'unclosed", S, 0, "unclosed"},
                      Case{"\xB1\xB2", S, 0,
                           "\xB1\xB2"},  // half-width katakana are word characters
                      Case{sj("ソ表"), S, 0, sj("ソ表")},  // trail bytes 0x5C are not "\"
                      Case{"'" + sj("ソ") + "'", S, 0, sj("ソ")},
                      Case{"\x82", S, 0, "\x82"},  // a lead byte cut off by the end
                      Case{"'\x82", S, 0, "\x82"}));

INSTANTIATE_TEST_SUITE_P(Levels, GrammarTest,
                         ::testing::Values(Case{"1+2*3", N, 7, ""}, Case{"(1+2)*3", N, 9, ""},
                                           Case{"1|2&&0", N, 0, ""},  // one level, left to right
                                           Case{"0&&1||1", N, 1, ""}, Case{"2&&3", N, 1, ""},
                                           Case{"6&3", N, 2, ""}, Case{"6|3", N, 7, ""},
                                           Case{"6^3", N, 5, ""}, Case{"5.7&7", N, 5, ""},
                                           Case{"1+2<4", N, 1, ""}, Case{"1<2==1", N, 1, ""},
                                           Case{"7/2", N, 3.5, ""}, Case{"7\\2", N, 3, ""},
                                           Case{"-7\\2", N, -3, ""},
                                           Case{"7\\2.5", N, 2, ""},  // divided, then truncated
                                           Case{"7%2.5", N, 2, ""}, Case{"-7%2", N, -1, ""},
                                           Case{"-2147483648\\-1", N, -2147483648.0,
                                                ""},  // out of int32: converts as x86 does
                                           Case{"10-2-3", N, 5, ""}, Case{"2*3%4", N, 2, ""}));

INSTANTIATE_TEST_SUITE_P(
    Comparisons, GrammarTest,
    ::testing::Values(
        Case{"1<2", N, 1, ""}, Case{"2<=2", N, 1, ""}, Case{"3>2", N, 1, ""},
        Case{"2>=3", N, 0, ""}, Case{"2==2", N, 1, ""}, Case{"2==3", N, 0, ""},
        Case{"2!=3", N, 1, ""}, Case{"2 < = 3", N, 1, ""},
        Case{"2=3", N, 1, ""},  // "=" takes "3" as its second half; the right operand is empty
        Case{"2!3", N, 0, ""}, Case{"1<<4", N, 16, ""},
        Case{"1<<33", N, 2, ""},  // shift counts are masked to 0-31
        Case{"-16>>2", N, -4, ""}, Case{"1<<31", N, -2147483648.0, ""},
        Case{"'abc'=='abc'", N, 1, "abc"},  // comparisons make a number, the text stays
        Case{"'abc'<'abd'", N, 1, "abc"}, Case{"'ab'<'abc'", N, 1, "ab"},
        Case{"'b'>'abc'", N, 1, "b"},
        Case{"'\x81\x40'>'z'", N, 1, "\x81\x40"},  // bytes compare unsigned
        Case{"5=='5'", N, 0, ""},                  // a string on the right compares the texts
        Case{"'5'==5", N, 0, "5"},                 // a number on the right compares the numbers
        Case{"'x'==0", N, 1, "x"}));

INSTANTIATE_TEST_SUITE_P(
    StringPlus, GrammarTest,
    ::testing::Values(Case{"'abc'+'def'", S, 0, "abcdef"}, Case{"'abcdef'+2", S, 0, "cdef"},
                      Case{"'abc'+5", S, 0, ""},
                      Case{"'abc'+-1", S, 0, "abc"},  // a negative count drops nothing
                      Case{"1+'abcdef'", S, 1, "bcdef"}, Case{"9+'abc'", S, 9, ""},
                      Case{"'abc'-1", S, -1, "abc"},  // "-" changes only the number
                      Case{"'abc'*3", S, 0, "abc"}, Case{"$s+1", S, 0, "bcdef"},
                      Case{"1+", S, 1, ""}));  // the missing operand is an empty text

INSTANTIATE_TEST_SUITE_P(
    Unary, GrammarTest,
    ::testing::Values(
        Case{"!0", N, 1, ""}, Case{"!5", N, 0, ""}, Case{"!(1-1)", N, 1, ""}, Case{"!!3", N, 1, ""},
        Case{"-!0", N, 1, ""},   // prefixes apply leftmost first: -0, then !
        Case{"!-0", N, -1, ""},  // !0, then -
        Case{"--5", N, 5, ""}, Case{"+-5", N, -5, ""}, Case{"-+-5", N, 5, ""},
        Case{"-%a", N, -5, ""}, Case{"-abc", S, -0.0, "abc"},
        Case{"-(2)", S, -0.0, "("},  // after prefixes "(" is an atom taken as text
        Case{"-", S, -0.0, ""}, Case{"$(5)3", S, 0, "005"}, Case{"$(5)", S, 0, "5"},
        Case{"$(-5)3", S, 0, "-05"}, Case{"$(12.9)", S, 0, "12"},
        Case{"$(5)12", S, 0, "5"},  // the width is the token's first character
        Case{"$(5) 0x3", S, 0, "5"}, Case{"$('ab')", S, 0, "ab"}, Case{"$(%a*2)", S, 0, "10"},
        Case{"%('x1F')", N, 31, ""}, Case{"%('12.5')", N, 12.5, ""}, Case{"%(' -3')", N, -3, ""},
        Case{"%('xFFFFFFFF')", N, 4294967295.0, ""}, Case{"%(7)", N, 7, ""},
        Case{"%($(42))+1", N, 43, ""}, Case{"*$s", N, 97, ""}, Case{"*$s 2", N, 97 + 98 * 256, ""},
        Case{"*$s 4", N, 0x64636261, ""}, Case{"*('AB')2", N, 0x4241, ""},
        Case{"*('ab')3", N, 0x6261, ""},  // the terminator reads as 0
        Case{"*$e", N, 0, ""}, Case{"*$('A')", N, 65, ""},
        Case{"*(5)", N, 0, ""},  // a number's text is empty
        Case{"*start", S, 0, "*start"},
        Case{"*lbl 1 'x' + 2", S, 0, "*lbl1x+2"},    // everything after the "*" joins the label
        Case{"*", S, 0, "*"}, Case{"%", S, 0, "%"},  // a sigil no reference follows is text
        Case{"$", S, 0, "$"}, Case{"%-1", S, -1, "%"}));  // "%" as text, then "- 1"

INSTANTIATE_TEST_SUITE_P(References, GrammarTest,
                         ::testing::Values(Case{"%a", N, 5, ""}, Case{"%2", N, 11, ""},
                                           Case{"%2.7", N, 11, ""}, Case{"%0x2", N, 11, ""},
                                           Case{"%%i", N, 11, ""},  // numbered by the value of %i
                                           Case{"%$nm", N, 5, ""},  // named by the text of $nm
                                           Case{"% a", N, 5, ""}, Case{"$s", S, 0, "abcdef"},
                                           Case{"$%i", S, 0, "two"}, Case{"$$w", S, 0, "abcdef"},
                                           Case{"$2", S, 0, "two"}, Case{"$0", S, 0, ""},
                                           Case{"%a+%b*%i", N, -1, ""}));

struct FaultCase {
  std::string expression;
  std::string message;  // UTF-8, after " ※"
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << "\"" << c.expression << "\"";
}

class FaultTest : public ExpressionTest, public ::testing::WithParamInterface<FaultCase> {};

// A fault makes the argument invalid (type -1, 0, empty text) and is reported once, with the
// expression and the command context.
TEST_P(FaultTest, ReportsOnceAndInvalidates) {
  const FaultCase& c = GetParam();
  bool reported = false;
  const ArgValue v = evaluateArgument(c.expression, reported);
  EXPECT_TRUE(reported);
  EXPECT_EQ(v.type, kTypeInvalid);
  EXPECT_EQ(v.number, 0);
  EXPECT_EQ(v.text, "");
  EXPECT_EQ(reports(), std::vector<std::string>{c.expression + sj(" ※" + c.message) +
                                                "\r\nscript/0.txt[1] test"});
}

// A kept form reports its fault at every run, with the same text, and is invalid each time.
TEST_P(FaultTest, ParsedFormReportsAtEveryRun) {
  const FaultCase& c = GetParam();
  const ParsedExpression form(c.expression);
  for (int run = 1; run <= 2; ++run) {
    ArgValue v;
    bool reported = false;
    form.evaluate(v, reported);
    EXPECT_TRUE(reported) << "run " << run;
    EXPECT_EQ(v.type, kTypeInvalid) << "run " << run;
    EXPECT_EQ(v.number, 0) << "run " << run;
    EXPECT_EQ(v.text, "") << "run " << run;
  }
  const std::string report = c.expression + sj(" ※" + c.message) + "\r\nscript/0.txt[1] test";
  EXPECT_EQ(reports(), (std::vector<std::string>{report, report}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        FaultCase{"1/0", "0 で除算しようとしました"}, FaultCase{"5%0", "0 で除算しようとしました"},
        FaultCase{"5\\(1-1)", "0 で除算しようとしました"},
        FaultCase{"'a'+1/0", "0 で除算しようとしました"},
        FaultCase{"%nosuch + %other", "数値変数が不正です"},
        FaultCase{"1 + %256", "数値変数が不正です"},
        FaultCase{"-%%b", "数値変数が不正です"},  // index -3
        FaultCase{"(%%nosuch)", "数値変数が不正です"},
        FaultCase{"%$s == 1", "数値変数が不正です"},  // no integer named "abcdef"
        FaultCase{"$nosuch + 'x'", "文字列変数が不正です"},
        FaultCase{"$(%nosuch)", "数値変数が不正です"}, FaultCase{"*$300", "文字列変数が不正です"},
        FaultCase{"*$s 5", "バイト数が不正です"}, FaultCase{"*$s 0", "バイト数が不正です"},
        FaultCase{"*('ab')4", "文字列の範囲外を読み込もうとしました"},
        FaultCase{"*$e 2", "文字列の範囲外を読み込もうとしました"}));

// A whole unresolved reference may be a result variable: invalid, but left to its command.
TEST_F(ExpressionTest, WholeUnresolvedReferenceIsInvalidWithoutReport) {
  for (const char* text :
       {"%nosuch", " %256 ", "%%b", "%%nosuch", "%$nosuch", "%$s", "$nosuch", "$300", "$$e"}) {
    bool reported = true;
    const ArgValue v = evaluateArgument(text, reported);
    EXPECT_EQ(v.type, kTypeInvalid) << text;
    EXPECT_EQ(v.number, 0) << text;
    EXPECT_FALSE(reported) << text;
  }
  EXPECT_TRUE(io.boxes.shown().empty());
}

TEST_F(ExpressionTest, EmptyTextIsInvalidWithoutReport) {
  for (const char* text : {"", "   ", "\t"}) {
    bool reported = true;
    const ArgValue v = evaluateArgument(text, reported);
    EXPECT_EQ(v.type, kTypeInvalid) << '"' << text << '"';
    EXPECT_FALSE(reported);
  }
  EXPECT_TRUE(io.boxes.shown().empty());
}

TEST_F(ExpressionTest, TextsLongerThanTheScannerBufferAreRefused) {
  const std::string fits = "'" + std::string(253, 'x') + "'";
  EXPECT_EQ(eval(fits).text, std::string(253, 'x'));
  EXPECT_TRUE(io.boxes.shown().empty());

  bool reported = false;
  const ArgValue v = evaluateArgument(fits + " ", reported);
  EXPECT_EQ(v.type, kTypeInvalid);
  EXPECT_TRUE(reported);
  EXPECT_EQ(reports(), std::vector<std::string>{sj("式が長すぎます(255バイトまで)") +
                                                "\r\nscript/0.txt[1] test"});
}

// The texts evaluateArgument takes apart before the grammar, and a form made of them.
TEST_F(ExpressionTest, ParsedFormsOfEmptyLongAndWholeReferenceTexts) {
  struct Case {
    std::string text;
    bool reported;
  };
  const Case cases[] = {
      {"", false},       {"  \t", false},        {"%nosuch", false},           {"$$e", false},
      {" %256 ", false}, {"%a + %nosuch", true}, {std::string(256, '1'), true}};
  for (const Case& c : cases) {
    const ParsedExpression form(c.text);
    for (int run = 1; run <= 2; ++run) {
      bool reported = !c.reported;
      ArgValue v;
      form.evaluate(v, reported);
      EXPECT_EQ(reported, c.reported) << '"' << c.text << "\" run " << run;
      EXPECT_EQ(v.type, kTypeInvalid) << '"' << c.text << "\" run " << run;
    }
  }
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "%a + %nosuch" + sj(" ※数値変数が不正です") + "\r\nscript/0.txt[1] test",
                           "%a + %nosuch" + sj(" ※数値変数が不正です") + "\r\nscript/0.txt[1] test",
                           sj("式が長すぎます(255バイトまで)") + "\r\nscript/0.txt[1] test",
                           sj("式が長すぎます(255バイトまで)") + "\r\nscript/0.txt[1] test"}));
}

// What a kept form resolves again at every run: named variables that go away and come back,
// numbered variables whose index is read from another variable, names read from a string.
TEST_F(ExpressionTest, ParsedFormFollowsTheVariables) {
  const ParsedExpression sum("%a + %%i * 100 + %$nm * 10000");
  const ParsedExpression text("$s + $%i + $$w");
  auto evaluate = [](const ParsedExpression& form) {
    ArgValue v;
    bool reported = false;
    form.evaluate(v, reported);
    return v.type == kTypeString   ? v.text
           : v.type == kTypeNumber ? std::to_string(v.number)
                                   : "<invalid>";
  };
  EXPECT_EQ(evaluate(sum), std::to_string(5 + 11 * 100 + 5 * 10000.0));
  EXPECT_EQ(evaluate(text), "abcdeftwoabcdef");

  eraseIntVariable("a");  // the name "a" is gone: its place too
  eraseStringVariable("s");
  declareStringVariable("x");  // other variables come and go in between
  declareIntVariable("a") = 7;
  declareStringVariable("s") = "S";
  *numberedIntVariable(3) = 33;
  *numberedStringVariable(3) = "three";
  *findIntVariable("i") = 3;        // %%i and $%i now lead to the third numbered variables
  *findStringVariable("nm") = "i";  // %$nm now names %i
  *findStringVariable("w") = "nm";  // $$w now names $nm
  EXPECT_EQ(evaluate(sum), std::to_string(7 + 33 * 100 + 3 * 10000.0));
  EXPECT_EQ(evaluate(text), "Sthreei");

  eraseIntVariable("a");
  EXPECT_EQ(evaluate(sum), "<invalid>");
  EXPECT_EQ(reports(),
            (std::vector<std::string>{"%a + %%i * 100 + %$nm * 10000" + sj(" ※数値変数が不正です") +
                                      "\r\nscript/0.txt[1] test"}));
}

TEST_F(ExpressionTest, DeepNestingStaysWithinTheInput) {
  std::string text(120, '(');
  text += "1+2";
  text += std::string(120, ')');
  EXPECT_EQ(eval(text).number, 3);
  EXPECT_EQ(eval(std::string(255, '(')).type, kTypeString);  // the innermost atom is empty
  EXPECT_EQ(eval(std::string(255, '-')).type, kTypeString);

  // The same texts kept: right operands nest as deep as the text allows.
  std::string right;
  for (int i = 0; i < 63; ++i) right += "1-(";
  right += "1" + std::string(63, ')');
  for (const std::string& t : {text, right, std::string(255, '('), std::string(254, '-') + "1"}) {
    ArgValue v;
    bool reported = true;
    ParsedExpression(t).evaluate(v, reported);
    const ArgValue fresh = eval(t);
    EXPECT_EQ(v.type, fresh.type) << t;
    EXPECT_EQ(v.number, fresh.number) << t;
    EXPECT_EQ(v.text, fresh.text) << t;
    EXPECT_FALSE(reported) << t;
  }
}

TEST_F(ExpressionTest, ResolvesWholeReferencesOnly) {
  EXPECT_EQ(resolveIntReference("%a"), findIntVariable("a"));
  EXPECT_EQ(resolveIntReference(" %a "), findIntVariable("a"));
  EXPECT_EQ(resolveIntReference("%2"), numberedIntVariable(2));
  EXPECT_EQ(resolveIntReference("%%i"), numberedIntVariable(2));
  EXPECT_EQ(resolveIntReference("%$nm"), findIntVariable("a"));
  EXPECT_EQ(resolveStringReference("$s"), findStringVariable("s"));
  EXPECT_EQ(resolveStringReference("$%i"), numberedStringVariable(2));
  EXPECT_EQ(resolveStringReference("$$w"), findStringVariable("s"));
  for (const char* text :
       {"%a + 1", "%a b", "%nosuch", "%256", "%-1", "a", "$s", "%", "", "%(1)", "%%nosuch"}) {
    EXPECT_EQ(resolveIntReference(text), nullptr) << text;
  }
  for (const char* text : {"$s,", "$nosuch", "%a", "$(1)", "$"}) {
    EXPECT_EQ(resolveStringReference(text), nullptr) << text;
  }
  EXPECT_EQ(resolveIntReference("%" + std::string(300, 'a')), nullptr);
  EXPECT_TRUE(io.boxes.shown().empty());  // resolving never reports

  VariableKey key;
  ASSERT_TRUE(resolveIntReferenceKey("%%i", key));
  EXPECT_EQ(key.index, 2);
  ASSERT_TRUE(resolveIntReferenceKey("%$nm", key));
  EXPECT_EQ(key.index, -1);
  EXPECT_EQ(key.name, "a");
  ASSERT_TRUE(resolveStringReferenceKey("$w", key));
  EXPECT_EQ(key.name, "w");
  EXPECT_FALSE(resolveStringReferenceKey("$nosuch", key));
}

TEST(TruncationTest, ConvertsAsX86Does) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    int32_t out;
  } cases32[] = {{1.9, 1},
                 {-1.9, -1},
                 {2147483647.9, 2147483647},
                 {-2147483648.9, INT32_MIN},
                 {2147483648.0, INT32_MIN},
                 {-2147483649.0, INT32_MIN},
                 {4294967295.0, INT32_MIN},
                 {1e300, INT32_MIN},
                 {nan, INT32_MIN},
                 {inf, INT32_MIN},
                 {-inf, INT32_MIN}};
  for (const auto& c : cases32) EXPECT_EQ(truncateToInt32(c.in), c.out) << c.in;
  EXPECT_EQ(truncateToInt64(4294967295.0), 4294967295LL);
  EXPECT_EQ(truncateToInt64(-1.5), -1);
  EXPECT_EQ(truncateToInt64(1e20), INT64_MIN);
  EXPECT_EQ(truncateToInt64(nan), INT64_MIN);
}

}  // namespace
}  // namespace tsumugi
