// The variable commands driven through the command table: cal's operators and targets, its
// assignment reports, int/string declarations, variableExist and variableErase; and the variable
// tables themselves.
#include "core/lang/variables.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/builtins/variable_commands.h"
#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "core/runtime/commands.h"
#include "core/runtime/error.h"
#include "support/command_helpers.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::sj;

class VariablesTest : public test::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Assignment reports print this line as "[4]". Reports that carry the command context print
    // the next one, so they read "script/0.txt[5] cal".
    interp().line = 4;
    declareIntVariable("a") = 10;
    // INT32_MIN is the one dividend whose division or remainder by -1 overflows int32. The error
    // cases run `/=`, `\=` and `%=` on `m` with -1.
    declareIntVariable("m") = INT32_MIN;
    // Four bytes, 0x41 to 0x44. Byte targets at offsets 0 to 3 are in range, offset 4 is past the
    // end, and the little-endian expectations are traced from these values.
    declareStringVariable("s") = "ABCD";
  }

  // Runs `cal` as a statement of a loaded script does: with the statement's kept form, which the
  // first run makes and the next runs read.
  static void runKept(std::string_view args, StatementForm& form) {
    runCommand(*findCommand("cal"), args, &form);
  }
};

// One `cal` statement on `a`, the value `a` holds before it runs, and the value expected after.
struct IntCase {
  const char* statement;
  int32_t start;
  int32_t result;
};

// Lets gtest name a failing parameter by its statement text instead of dumping the struct's bytes.
void PrintTo(const IntCase& c, std::ostream* os) {
  *os << "\"" << c.statement << "\"";
}

class CalIntTest : public VariablesTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(CalIntTest, AppliesTheOperator) {
  *findIntVariable("a") = GetParam().start;
  // `run` passes no kept form, so the statement is parsed afresh on this single call.
  run("cal", GetParam().statement);
  EXPECT_EQ(*findIntVariable("a"), GetParam().result);
  // gtest evaluates the streamed message only when the expectation fails, so `reports()[0]` is
  // read only when some box was shown.
  EXPECT_TRUE(io.boxes.shown().empty()) << reports()[0];
}

TEST_P(CalIntTest, KeptFormAppliesTheOperatorAtEveryRun) {
  StatementForm form;
  // `start` is restored before each run. The second run therefore proves that the kept form
  // reapplies the operator to the current value rather than replaying the first result.
  for (int run = 1; run <= 2; ++run) {
    *findIntVariable("a") = GetParam().start;
    runKept(GetParam().statement, form);
    EXPECT_EQ(*findIntVariable("a"), GetParam().result) << "run " << run;
  }
  EXPECT_TRUE(io.boxes.shown().empty()) << reports()[0];
}

// Worked cases: -7 /= 2 gives -3 and -7 %= 2 gives -1, both truncating toward zero. `<<= 33`
// shifts by 33 & 31 = 1, so 10 becomes 20. 0x40000000 * 2 = 0x80000000 wraps to INT32_MIN. 2.9 and
// -2.9 truncate to 2 and -2. In "%a = 1, %a += %a" the second part sees the first part's 1 and
// yields 2.
INSTANTIATE_TEST_SUITE_P(
    Operators, CalIntTest,
    ::testing::Values(IntCase{"%a = 3", 10, 3}, IntCase{"%a=-3", 10, -3},
                      IntCase{"%a += 5", 10, 15}, IntCase{"%a -= 15", 10, -5},
                      IntCase{"%a *= 3", 10, 30}, IntCase{"%a /= 3", 10, 3},
                      IntCase{"%a /= -3", 10, -3}, IntCase{"%a /= 2", -7, -3},  // toward zero
                      IntCase{"%a \\= 4", 10, 2}, IntCase{"%a %= 3", 10, 1},
                      IntCase{"%a %= 2", -7, -1}, IntCase{"%a &= 6", 10, 2},
                      IntCase{"%a |= 5", 10, 15}, IntCase{"%a ^= 3", 10, 9},
                      IntCase{"%a <<= 2", 10, 40}, IntCase{"%a <<= 33", 10, 20},  // masked to 0-31
                      IntCase{"%a >>= 1", 10, 5}, IntCase{"%a >>= 1", -10, -5},   // arithmetic
                      IntCase{"%a += 1", INT32_MAX, INT32_MIN},                   // wraps
                      IntCase{"%a *= 2", 0x40000000, INT32_MIN}, IntCase{"%a = 2.9", 10, 2},
                      IntCase{"%a = -2.9", 10, -2},
                      IntCase{"%a = 0xFFFFFFFF", 10, INT32_MIN},  // out of int32: x86 conversion
                      IntCase{"%a = 'text'", 10, 10},             // a string changes nothing
                      IntCase{"%a += 'text'", 10, 10}, IntCase{"%a = %a * 2 + 1", 10, 21},
                      IntCase{"%a = 1, %a += %a", 10, 2},  // in order
                      IntCase{"  %a = 4  ", 10, 4}));

// `%%i` reads `i` = 7 and so targets `%7`, which the first part set to 1; adding 2 gives 3. `$%i`
// writes string 7, which lives apart from int 7. `%$name` takes the name "a" from `name`. Index
// 200 is within the numbered range.
TEST_F(VariablesTest, CalNumberedAndIndirectTargets) {
  declareIntVariable("i") = 7;
  declareStringVariable("name") = "a";
  run("cal", "%7 = 1, %%i += 2, $%i = 'x', %$name = 99, $200 = 'y'");
  EXPECT_EQ(*numberedIntVariable(7), 3);
  EXPECT_EQ(*numberedStringVariable(7), "x");
  EXPECT_EQ(*numberedStringVariable(200), "y");
  EXPECT_EQ(*findIntVariable("a"), 99);
  EXPECT_TRUE(io.boxes.shown().empty());
}

// The final count of one report comes from "$t" alone. This shows that numeric values assigned to
// a string target are ignored silently, and that the comma inside 'a,b' does not split the
// statement.
TEST_F(VariablesTest, CalStringTargets) {
  run("cal", "$s += 'yz', $t");
  EXPECT_EQ(*findStringVariable("s"), "ABCDyz");
  run("cal", "$s = 'a,b'");
  EXPECT_EQ(*findStringVariable("s"), "a,b");
  run("cal",
      "$s = 5, $s += %a, $s -= 1, $s <<= 2");  // numbers change nothing, whatever the operator
  EXPECT_EQ(*findStringVariable("s"), "a,b");
  run("cal", "$s = $s + $s");
  EXPECT_EQ(*findStringVariable("s"), "a,ba,b");
  // "$t" is no assignment: reported; the rest ran.
  EXPECT_EQ(reports().size(), 1u);
}

// A byte-target statement on `s` and the exact bytes `s` must hold afterwards.
struct ByteCase {
  const char* statement;
  std::string result;
};

void PrintTo(const ByteCase& c, std::ostream* os) {
  *os << "\"" << c.statement << "\"";
}

class CalByteTest : public VariablesTest, public ::testing::WithParamInterface<ByteCase> {};

// Syntax is *$var(offset)width, with width 1 when omitted. For example, "*$s(0)2 = 0x6162" stores
// low byte 0x62 at offset 0 and 0x61 at offset 1, giving "baCD".
TEST_P(CalByteTest, WritesLittleEndianBytes) {
  run("cal", GetParam().statement);
  EXPECT_EQ(*findStringVariable("s"), GetParam().result);
  EXPECT_TRUE(io.boxes.shown().empty()) << reports()[0];
}

TEST_P(CalByteTest, KeptFormWritesAtEveryRun) {
  StatementForm form;
  for (int run = 1; run <= 2; ++run) {
    *findStringVariable("s") = "ABCD";
    runKept(GetParam().statement, form);
    EXPECT_EQ(*findStringVariable("s"), GetParam().result) << "run " << run;
  }
  EXPECT_TRUE(io.boxes.shown().empty()) << reports()[0];
}

// Worked cases: only the low byte of 0x1FF or of -1 is stored, giving 0xFF. The offset may be an
// expression: at 1+1 'C' (0x43) minus 2 is 0x41 'A'. 0x44434241 / 2 = 0x2221A120, written low byte
// first as 20 A1 21 22.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CalByteTest,
    ::testing::Values(ByteCase{"*$s(1) = 0x61", "AaCD"}, ByteCase{"*$s(1)1 = 0x61", "AaCD"},
                      ByteCase{"*$s(0)2 = 0x6162", "baCD"},
                      ByteCase{"*$s(0)4 = 0x64636261", "abcd"}, ByteCase{"*$s(3) += 1", "ABCE"},
                      ByteCase{"*$s(0) = 0x1FF",
                               "\xFF"
                               "BCD"},
                      ByteCase{"*$s(0) = -1",
                               "\xFF"
                               "BCD"},
                      ByteCase{"*$s(1+1) -= 2", "ABAD"},
                      ByteCase{"*$s(0)2 >>= 8",
                               std::string("B\0CD", 4)},  // 2 bytes read unsigned: 0x4241 >> 8
                      ByteCase{"*$s(2)2 = 'x'", "ABCD"},  // a string changes nothing
                      ByteCase{"*$s(0)4 /= 2", "\x20\xA1\x21\x22"}));  // 0x44434241 / 2

// Offset 0 with width 4 ends exactly at the string's end and is accepted. The bytes FF FF FF 7F
// read as 0x7FFFFFFF, and adding 1 gives 0x80000000, stored as 00 00 00 80.
TEST_F(VariablesTest, CalByteTargetAtTheEnd) {
  declareStringVariable("z") = std::string("\xFF\xFF\xFF\x7F", 4);
  run("cal", "*$z(0)4 += 1");  // 4 bytes are a signed integer: INT_MAX + 1 wraps
  EXPECT_EQ(*findStringVariable("z"), std::string("\0\0\0\x80", 4));
  EXPECT_TRUE(io.boxes.shown().empty());
}

// A statement `cal` must refuse, and the text expected after the marker in its report.
struct CalErrorCase {
  const char* statement;
  const char* message;  // UTF-8
};

void PrintTo(const CalErrorCase& c, std::ostream* os) {
  *os << "\"" << c.statement << "\"";
}

class CalErrorTest : public VariablesTest, public ::testing::WithParamInterface<CalErrorCase> {};

// Assignment reports: no command context, the 0-based line, always shown; the targets stay.
TEST_P(CalErrorTest, ReportsAndLeavesTheTarget) {
  const CalErrorCase& c = GetParam();
  run("cal", c.statement);
  // The report is the file, the bracketed line and the statement text itself, then the marker and
  // message. There is no "\r\n" and no command name.
  EXPECT_EQ(reports(), std::vector<std::string>{"script/0.txt[4] " + std::string(c.statement) +
                                                sj(" ※") + sj(c.message)});
  EXPECT_EQ(*findIntVariable("a"), 10);
  EXPECT_EQ(*findIntVariable("m"), INT32_MIN);
  EXPECT_EQ(*findStringVariable("s"), "ABCD");
  // Each shown report is also written to Information.txt, followed by a newline.
  EXPECT_EQ(dir.read("Information.txt"), io.boxes.shown()[0].text + "\n");
}

// Refusals are not stored in the kept form. Each run parses and reports anew, with identical text
// both times.
TEST_P(CalErrorTest, KeptFormReportsAtEveryRun) {
  const CalErrorCase& c = GetParam();
  StatementForm form;
  runKept(c.statement, form);
  runKept(c.statement, form);
  const std::string report =
      "script/0.txt[4] " + std::string(c.statement) + sj(" ※") + sj(c.message);
  EXPECT_EQ(reports(), (std::vector<std::string>{report, report}));
  EXPECT_EQ(*findIntVariable("a"), 10);
  EXPECT_EQ(*findIntVariable("m"), INT32_MIN);
  EXPECT_EQ(*findStringVariable("s"), "ABCD");
}

// The refusals cover: targets without a sigil, a literal, `*` without `$` or without an offset
// paren; operators that only resemble assignments (<<, <=); empty or unresolved right sides;
// unknown names and index 300; divisors that truncate to 0; INT32_MIN by -1; writes that start or
// run past the ends; widths other than those accepted; string compound operators other than +=.
INSTANTIATE_TEST_SUITE_P(
    Errors, CalErrorTest,
    ::testing::Values(CalErrorCase{"a = 1", "変数に代入する式ではありません"},
                      CalErrorCase{"1 = 1", "変数に代入する式ではありません"},
                      CalErrorCase{"*s(0) = 1", "変数に代入する式ではありません"},
                      CalErrorCase{"*$s = 1", "変数に代入する式ではありません"},
                      CalErrorCase{"*$s(0 = 1", "変数に代入する式ではありません"},
                      CalErrorCase{"%a + 1", "代入演算子が不正です"},
                      CalErrorCase{"%a 1", "代入演算子が不正です"},
                      CalErrorCase{"%a << 1", "代入演算子が不正です"},
                      CalErrorCase{"%a <= 1", "代入演算子が不正です"},
                      CalErrorCase{"%a", "代入演算子が不正です"},
                      CalErrorCase{"%a =", "変数に代入する型が合いません"},
                      CalErrorCase{"$s =", "変数に代入する型が合いません"},
                      CalErrorCase{"%a = %nosuch", "変数に代入する型が合いません"},
                      CalErrorCase{"%nosuch = 1", "数値変数が不正です"},
                      CalErrorCase{"%300 = 1", "数値変数が不正です"},
                      CalErrorCase{"$nosuch = 'x'", "文字列変数が不正です"},
                      CalErrorCase{"*$nosuch(0) = 1", "文字列変数が不正です"},
                      CalErrorCase{"%a /= 0", "0 で除算しようとしました"},
                      CalErrorCase{"%a \\= 0.5",
                                   "0 で除算しようとしました"},  // the value truncates to 0
                      CalErrorCase{"%a %= 0", "0 で除算しようとしました"},
                      CalErrorCase{"%m /= -1", "演算結果が整数の範囲を超えます"},
                      CalErrorCase{"%m \\= -1", "演算結果が整数の範囲を超えます"},
                      CalErrorCase{"%m %= -1", "演算結果が整数の範囲を超えます"},
                      CalErrorCase{"*$s(0) /= 0", "0 で除算しようとしました"},
                      CalErrorCase{"*$s(4) = 1", "文字列の範囲外に書き込もうとしました"},
                      CalErrorCase{"*$s(-1) = 1", "文字列の範囲外に書き込もうとしました"},
                      CalErrorCase{"*$s(3)2 = 1", "文字列の範囲外に書き込もうとしました"},
                      CalErrorCase{"*$s(0)3 = 1", "バイト数が不正です"},
                      CalErrorCase{"*$s(0)8 = 1", "バイト数が不正です"},
                      CalErrorCase{"$s -= 'x'", "文字変数に -= 複合代入演算子は使えません"},
                      CalErrorCase{"$s *= 'x'", "文字変数に *= 複合代入演算子は使えません"},
                      CalErrorCase{"$s /= 'x'", "文字変数に /= 複合代入演算子は使えません"},
                      CalErrorCase{"$s %= 'x'", "文字変数に %= 複合代入演算子は使えません"},
                      CalErrorCase{"$s \\= 'x'", "文字変数に \\= 複合代入演算子は使えません"},
                      CalErrorCase{"$s &= 'x'", "文字変数に &= 複合代入演算子は使えません"},
                      CalErrorCase{"$s |= 'x'", "文字変数に |= 複合代入演算子は使えません"},
                      CalErrorCase{"$s ^= 'x'", "文字変数に ^= 複合代入演算子は使えません"},
                      CalErrorCase{"$s <<= 'x'", "文字変数に <<= 複合代入演算子は使えません"},
                      CalErrorCase{"$s >>= 'x'", "文字変数に >>= 複合代入演算子は使えません"}));

TEST_F(VariablesTest, CalValueFaultIsReportedOnceByTheEvaluator) {
  // The command name set here does not reach the report. The report names `cal`, the command being
  // dispatched.
  setErrorCommandName("x");
  // A fault inside the value is reported by the evaluator in its own form: the failing
  // sub-expression "1/0", then the command context line. `cal` adds no assignment report of its
  // own, so there is only one.
  run("cal", "%a = 1/0");
  EXPECT_EQ(*findIntVariable("a"), 10);
  EXPECT_EQ(reports(), std::vector<std::string>{"1/0" + sj(" ※0 で除算しようとしました") +
                                                "\r\nscript/0.txt[5] cal"});
}

TEST_F(VariablesTest, CalIndexFaultIsReportedOnce) {
  // An unresolved name inside the offset is reported once, with the whole statement as text and
  // the command context, and `s` keeps its bytes.
  run("cal", "*$s(%nosuch) = 1");
  EXPECT_EQ(*findStringVariable("s"), "ABCD");
  EXPECT_EQ(reports(), std::vector<std::string>{"*$s(%nosuch) = 1" + sj(" ※数値変数が不正です") +
                                                "\r\nscript/0.txt[5] cal"});
}

// Each case starts with cleared boxes, so its two reports are counted alone. The evaluator's fault
// is raised again on each kept run and is not cached.
TEST_F(VariablesTest, KeptFormFaultsAreReportedOncePerRun) {
  const struct {
    const char* statement;
    std::string report;
  } cases[] = {
      {"%a = 1/0", "1/0" + sj(" ※0 で除算しようとしました") + "\r\nscript/0.txt[5] cal"},
      {"*$s(%nosuch) = 1",
       "*$s(%nosuch) = 1" + sj(" ※数値変数が不正です") + "\r\nscript/0.txt[5] cal"},
  };
  for (const auto& c : cases) {
    io.boxes.clear();
    StatementForm form;
    runKept(c.statement, form);
    runKept(c.statement, form);
    EXPECT_EQ(reports(), (std::vector<std::string>{c.report, c.report})) << c.statement;
  }
  EXPECT_EQ(*findIntVariable("a"), 10);
  EXPECT_EQ(*findStringVariable("s"), "ABCD");
}

TEST_F(VariablesTest, CalRefusesOverlongAssignments) {
  // Six bytes of prefix, 260 x's and a closing quote make 267 bytes, past the 255-byte limit. The
  // limit is reported in the assignment format.
  const std::string statement = "%a = '" + std::string(260, 'x') + "'";
  run("cal", statement);
  EXPECT_EQ(reports(), std::vector<std::string>{"script/0.txt[4] " + statement +
                                                sj(" ※式が長すぎます(255バイトまで)")});
}

// The first part is applied before the empty part after the comma is refused. That report's
// statement text is empty, so the marker follows "[4] " directly.
TEST_F(VariablesTest, CalTrailingCommaIsAnEmptyAssignment) {
  run("cal", "%a = 1,");
  EXPECT_EQ(*findIntVariable("a"), 1);
  EXPECT_EQ(reports(),
            std::vector<std::string>{"script/0.txt[4] " + sj(" ※変数に代入する式ではありません")});
}

// `int` parts without "=" make a new variable 0 and leave an existing one unchanged. Values
// truncate, a string value gives 0, and the left side is evaluated to get the name, so "$s"
// declares "ABCD". Only the int table is touched.
TEST_F(VariablesTest, IntDeclares) {
  run("int", "b=5, c");
  EXPECT_EQ(*findIntVariable("b"), 5);
  EXPECT_EQ(*findIntVariable("c"), 0);
  run("int", "b");  // a declaration without "=" keeps the value
  EXPECT_EQ(*findIntVariable("b"), 5);
  run("int", "b = %b * 2, d = 2.9, e = 'x', f = -2.9");
  EXPECT_EQ(*findIntVariable("b"), 10);
  EXPECT_EQ(*findIntVariable("d"), 2);
  EXPECT_EQ(*findIntVariable("e"), 0);
  EXPECT_EQ(*findIntVariable("f"), -2);
  run("int", "$s = 3");  // the name is what the part before "=" evaluates to
  EXPECT_EQ(*findIntVariable("ABCD"), 3);
  run("int", sj("値=7"));
  EXPECT_EQ(*findIntVariable(sj("値")), 7);
  EXPECT_TRUE(io.boxes.shown().empty());
  EXPECT_EQ(findStringVariable("b"), nullptr);
}

// A quoted "=" stays in the value. A plain number stores empty text, while $(5) yields "5". Only
// the string table is touched.
TEST_F(VariablesTest, StringDeclares) {
  run("string", "t = 'abc', u, v = 'x=y'");
  EXPECT_EQ(*findStringVariable("t"), "abc");
  EXPECT_EQ(*findStringVariable("u"), "");
  EXPECT_EQ(*findStringVariable("v"), "x=y");
  run("string", "t");
  EXPECT_EQ(*findStringVariable("t"), "abc");
  run("string", "w = 5, x = $(5)");  // a number carries an empty text
  EXPECT_EQ(*findStringVariable("w"), "");
  EXPECT_EQ(*findStringVariable("x"), "5");
  EXPECT_EQ(findIntVariable("t"), nullptr);
}

// `g` and `h` exist with 0 but `a` keeps 10: the name is declared even when its value fails. The
// two reports come from 1/0 and from %nosuch + 1.
TEST_F(VariablesTest, DeclarationWithFailedValueDeclaresButStoresNothing) {
  run("int", "a = 1/0, g = %nosuch + 1, h = %nosuch");
  EXPECT_EQ(*findIntVariable("a"), 10);
  EXPECT_EQ(*findIntVariable("g"), 0);
  EXPECT_EQ(*findIntVariable("h"), 0);
  EXPECT_EQ(reports().size(), 2u);  // a lone unresolved reference only reads as 0
}

// The first argument receives the result. Only a single plain reference to an existing variable
// gives 1; in-range numbered variables always exist.
TEST_F(VariablesTest, VariableExist) {
  declareIntVariable("r") = -1;
  const struct {
    const char* args;
    int32_t result;
  } cases[] = {{"%r, %a", 1}, {"%r, $s", 1},     {"%r, %7", 1}, {"%r, %nosuch", 0}, {"%r, $a", 0},
               {"%r, a", 0},  {"%r, %a + 1", 0}, {"%r,", 0},    {"%r, %256", 0}};
  for (const auto& c : cases) {
    run("variableExist", c.args);
    EXPECT_EQ(*findIntVariable("r"), c.result) << c.args;
  }
  EXPECT_TRUE(io.boxes.shown().empty());

  // A missing int result target is reported, and so is any argument count other than two.
  run("variableExist", "%nosuch, %a");
  run("variableExist", "%r");
  run("variableExist", "%r, %a, %a");
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           sj("数値変数が不正です") + "\r\nscript/0.txt[5] variableExist",
                           sj("引数の数が不正です") + "\r\nscript/0.txt[5] variableExist",
                           sj("引数の数が不正です") + "\r\nscript/0.txt[5] variableExist"}));
}

// `%a` erases only the int `a`, and the string `a` stays. Unknown names and numbered references
// pass without a report. A bare name or empty text is reported.
TEST_F(VariablesTest, VariableErase) {
  declareStringVariable("a") = "kept";
  run("variableErase", " %a ");
  EXPECT_EQ(findIntVariable("a"), nullptr);
  EXPECT_NE(findStringVariable("a"), nullptr);
  run("variableErase", "$s");
  EXPECT_EQ(findStringVariable("s"), nullptr);
  run("variableErase", "%nosuch");
  run("variableErase", "%5");  // by name only: numbered variables stay
  EXPECT_TRUE(io.boxes.shown().empty());
  run("variableErase", "m");
  run("variableErase", "");
  EXPECT_EQ(reports(),
            (std::vector<std::string>{sj("変数が不正です") + "\r\nscript/0.txt[5] variableErase",
                                      sj("変数が不正です") + "\r\nscript/0.txt[5] variableErase"}));
  EXPECT_NE(findIntVariable("m"), nullptr);
}

// A named set returns the stored value, or empty when the name is unknown, and never creates one.
// Unknown names are silent, while each out-of-range index (256, -1) raises one of the four
// reports.
TEST_F(VariablesTest, ScriptSideFunctions) {
  EXPECT_EQ(setScriptInteger(3, 9), 9);
  EXPECT_EQ(*numberedIntVariable(3), 9);
  EXPECT_EQ(getScriptInteger(3), 9);
  EXPECT_EQ(setScriptInteger("a", 4), 4);
  EXPECT_EQ(getScriptInteger("a"), 4);
  EXPECT_EQ(setScriptInteger("nosuch", 1), std::nullopt);
  EXPECT_EQ(findIntVariable("nosuch"), nullptr);
  EXPECT_EQ(getScriptInteger("nosuch"), std::nullopt);
  ASSERT_NE(setScriptString("s", "new"), nullptr);
  EXPECT_EQ(*getScriptString("s"), "new");
  EXPECT_EQ(*setScriptString(255, "last"), "last");
  EXPECT_EQ(*getScriptString(255), "last");
  EXPECT_EQ(setScriptString("nosuch", "x"), nullptr);
  EXPECT_TRUE(io.boxes.shown().empty());

  EXPECT_EQ(setScriptInteger(256, 1), std::nullopt);
  EXPECT_EQ(getScriptInteger(-1), std::nullopt);
  EXPECT_EQ(setScriptString(256, "x"), nullptr);
  EXPECT_EQ(getScriptString(-1), nullptr);
  EXPECT_EQ(reports().size(), 4u);

  // These take reference text with its sigil, as the script commands do.
  EXPECT_EQ(variableExists("%a"), 1);
  EXPECT_EQ(variableExists("$nosuch"), 0);
  EXPECT_TRUE(eraseVariableByReference("%a"));
  EXPECT_EQ(variableExists("%a"), 0);
}

// Not a fixture, so it clears the shared tables first. Numbered slots run from 0 to 255.
TEST(VariableTableTest, NumberedRangeAndOrderedVisits) {
  clearVariables();
  EXPECT_NE(numberedIntVariable(0), nullptr);
  EXPECT_NE(numberedIntVariable(255), nullptr);
  EXPECT_EQ(numberedIntVariable(256), nullptr);
  EXPECT_EQ(numberedIntVariable(-1), nullptr);
  EXPECT_EQ(numberedStringVariable(256), nullptr);
  declareIntVariable("s_b") = 2;
  declareIntVariable("g_x") = 3;
  declareIntVariable("s_a") = 1;
  std::string seen;
  forEachIntVariable([&](const std::string& name, int32_t value) {
    seen += name + "=" + std::to_string(value) + ",";
  });
  // Visits run in name order, not declaration order.
  EXPECT_EQ(seen, "g_x=3,s_a=1,s_b=2,");
  VariableKey key;
  key.name = "s_a";
  EXPECT_EQ(findIntVariable(key), findIntVariable("s_a"));
  // Once the index is set, the key resolves to numbered slot 4 and not to its name.
  key.index = 4;
  EXPECT_EQ(findIntVariable(key), numberedIntVariable(4));
  EXPECT_TRUE(eraseIntVariable("s_a"));
  // A second erase of the same name reports false.
  EXPECT_FALSE(eraseIntVariable("s_a"));
  *numberedIntVariable(9) = 5;
  // Clearing resets numbered slots to 0 and drops named variables.
  clearVariables();
  EXPECT_EQ(*numberedIntVariable(9), 0);
  EXPECT_EQ(findIntVariable("s_b"), nullptr);
}

}  // namespace
}  // namespace tsumugi
