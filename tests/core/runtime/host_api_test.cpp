// HostApi: argument lists of the native script, the native operation set, the result-variable
// convention through small engine commands, the standard check messages, and a stand-in VM set
// showing that another set slots in under the same implementations.
#include "core/runtime/host_api.h"

#include <gtest/gtest.h>

#include "core/convert/convert.h"
#include "core/lang/arguments.h"
#include "core/lang/interpreter.h"
#include "core/lang/native_host_api.h"
#include "core/lang/variables.h"
#include "core/runtime/commands.h"
#include "core/runtime/error.h"
#include "support/command_helpers.h"
#include "support/test_support.h"
#include "support/vm_host_api.h"

namespace tsumugi {
namespace {

using test::sj;

// --- Commands under test -------------------------------------------------------------------------

void twiceCommand(HostApi& api) {  // value, %result
  // Reads argument 1 as an integer and stores double it through argument 2, so "21, %r" leaves r
  // at 42; the "v%" signature is what rejects a missing, surplus or non-integer-variable second
  // argument before this runs.
  api.returnInt(2, api.argInt(1) * 2);
}

void joinCommand(HostApi& api) {  // text, text, $result
  // argStringLen gives a view, so each is copied into a std::string before concatenating; "'ab',
  // 'cd', $s" stores "abcd" through argument 3.
  api.returnString(3, std::string(api.argStringLen(1)) + std::string(api.argStringLen(2)));
}

void sumCommand(HostApi& api) {  // a [, b [, c]], %result
  // The result variable is the last argument, so its index equals the count: with "4, 5, 6, %r"
  // the count is 4, the loop adds arguments 1 to 3 (15) and the result goes to argument 4.
  const int32_t count = api.argCount(1);
  int32_t total = 0;
  for (int32_t i = 1; i < count; ++i) total += api.argInt(i);
  api.returnInt(count, total);
}

void splitCommand(HostApi& api) {  // text, %length, $first
  // The length is stored before the first character, giving the order the VM set shows when
  // results are pushed ("3" then "'x'").
  const std::string_view text = api.argStringLen(1);
  api.returnInt(2, static_cast<int32_t>(text.size()));
  // substr(0, 1) on empty text yields an empty string rather than throwing, so an empty argument
  // stores "".
  api.returnString(3, text.substr(0, 1));
}

// Record which set the handler was given and its argument count, so a test can check them after
// run returns.
HostApi* g_seenApi = nullptr;
int32_t g_seenCount = -1;
void probeCommand(HostApi& api) {
  g_seenApi = &api;
  g_seenCount = api.argCount0();
}

// The signature strings drive the standard checks; "v|vv%" accepts one to three values before the
// result, as sum's reports for one and four values show.
constexpr CommandEntry kTwice = hostCommand("twice", "v%", twiceCommand);
constexpr CommandEntry kJoin = hostCommand("join", "ss$", joinCommand);
constexpr CommandEntry kSum = hostCommand("sum", "v|vv%", sumCommand);
constexpr CommandEntry kSplitOff = hostCommand("splitOff", "s%$", splitCommand);
// No signature: probe runs without argument checks, and as a core command it is also found by
// findVmCommand.
constexpr CommandEntry kProbe = coreHostCommand("probe", nullptr, probeCommand);

// --- A stand-in VM set: arguments on a stack, results pushed -------------------------------------

using StackHostApi = test::VmHostApi;

class HostApiTest : public test::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    for (const CommandEntry* entry : {&kTwice, &kJoin, &kSum, &kSplitOff, &kProbe})
      registerCommand(*entry);
    // Sentinel values: a failed check must leave r at -1 and s at "old".
    declareIntVariable("r") = -1;
    declareIntVariable("a") = 5;
    declareStringVariable("s") = "old";
  }
  void TearDown() override {
    // Resetting to nullptr makes the native set current again, so a VM set installed by one test
    // does not reach the next.
    setHostApi(nullptr);
    CommandTest::TearDown();
  }
};

// --- buildArgumentList ---------------------------------------------------------------------------

TEST_F(HostApiTest, SplitsQuoteAwareAndTrims) {
  // Types use the native set's numbering: 0 integer, 1 string, -1 an argument that did not
  // evaluate. Empty text gives no arguments, while blanks give one empty argument of type -1.
  const struct {
    std::string text;
    std::vector<std::string> raw;
    std::vector<int32_t> types;
  } cases[] = {
      {"", {}, {}},
      {"  ", {""}, {-1}},
      {"1, 'a,b' , x", {"1", "'a,b'", "x"}, {0, 1, 1}},
      {"\"it's, fine\",2", {"\"it's, fine\"", "2"}, {1, 0}},
      {"'say \"hi, there\"'", {"'say \"hi, there\"'"}, {1}},
      {"1,", {"1", ""}, {0, -1}},
      {",", {"", ""}, {-1, -1}},
      {"\t1\r\n,\n2 ", {"1", "2"}, {0, 0}},
      {"\x82,1", {"\x82,1"}, {1}},        // a lead byte takes the comma along
      {"'a;b' ; c", {"'a;b' ; c"}, {1}},  // no comment syntax in arguments
      {"%a, 1/0, $s", {"%a", "1/0", "$s"}, {0, -1, 1}},
  };
  for (const auto& c : cases) {
    const ArgumentList list = buildArgumentList(c.text);
    EXPECT_EQ(list.raw, c.raw) << c.text;
    ASSERT_EQ(list.values.size(), c.types.size()) << c.text;
    for (size_t i = 0; i < c.types.size(); ++i)
      EXPECT_EQ(list.values[i].type, c.types[i]) << c.text << " #" << i;
  }
  // Across all cases only "1/0" reports an error; the empty and blank arguments are silent.
  EXPECT_EQ(reports().size(), 1u);  // the 1/0
}

// --- The native set ------------------------------------------------------------------------------

TEST_F(HostApiTest, NativeSetReadsTheArgumentList) {
  ArgumentList list = buildArgumentList("%a, $s, 3.7, -1, 'txt', 0xFFFFFFFF, -2.5, 1e5, %r");
  NativeHostApi& api = nativeHostApi();
  api.context = &list;
  EXPECT_EQ(api.callingHost, Host::Native);
  EXPECT_EQ(api.intType, 0);
  EXPECT_EQ(api.stringType, 1);
  // The native count ignores its parameter: every k gives all nine arguments, result variables
  // included.
  for (int32_t k = 0; k <= 6; ++k) EXPECT_EQ(api.argCount(k), 9);
  EXPECT_EQ(api.argType(1), 0);
  EXPECT_EQ(api.argType(2), 1);
  // Indices are 1-based; 0 and anything past the count read as type -1.
  EXPECT_EQ(api.argType(10), -1);
  EXPECT_EQ(api.argType(0), -1);
  EXPECT_EQ(api.isIntVariable(1), 1);
  EXPECT_EQ(api.isIntVariable(2), 0);
  EXPECT_EQ(api.isStringVariable(2), 1);
  EXPECT_EQ(api.isIntVariable(3), 0);
  EXPECT_EQ(api.isIntVariable(10), 0);
  EXPECT_EQ(api.argInt(1), 5);
  // Conversions to int truncate toward zero: 3.7 gives 3 and -2.5 gives -2.
  EXPECT_EQ(api.argInt(3), 3);
  EXPECT_EQ(api.argInt(7), -2);
  EXPECT_EQ(api.argInt(8), 1);          // no exponent syntax: "1" and the word "e5"
  // 0xFFFFFFFF does not fit int32 and reads as INT32_MIN, while argUInt gives it back whole and
  // reads -1 as 0xFFFFFFFF.
  EXPECT_EQ(api.argInt(6), INT32_MIN);  // beyond int32: as x86 converts
  EXPECT_EQ(api.argUInt(6), 0xFFFFFFFFu);
  EXPECT_EQ(api.argUInt(4), 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(api.argFloat(3), 3.7f);
  EXPECT_DOUBLE_EQ(api.argDouble(3), 3.7);
  EXPECT_STREQ(api.argString(5), "txt");
  EXPECT_EQ(api.argStringLen(5), "txt");
  EXPECT_STREQ(api.argString(3), "");  // a number carries an empty text
  EXPECT_STREQ(api.argString(10), "");
  EXPECT_EQ(api.argInt(10), 0);

  // Argument 9 is %r, so the result lands in r.
  api.returnInt(9, 42);
  EXPECT_EQ(*findIntVariable("r"), 42);
  api.returnString(2, "new");
  EXPECT_EQ(*findStringVariable("s"), "new");
  // The length is taken literally: the embedded zeros are kept and the fifth byte 'c' is dropped.
  api.returnBytes(2, "ab\0\0c", 4);
  EXPECT_EQ(*findStringVariable("s"), std::string("ab\0\0", 4));
  // A literal and an out-of-range index are both ignored rather than reported.
  api.returnInt(3, 1);  // not a variable: nothing happens
  api.returnInt(10, 1);

  // These list and stack operations leave the exit flag unset and show no box on the native set.
  api.popValues(1);
  api.returnNull();
  api.beginList();
  api.appendListAt(1);
  api.appendList();
  EXPECT_EQ(interp().exitFlag, 0);
  api.endProgram();
  EXPECT_EQ(interp().exitFlag, 1);
  api.context = nullptr;
  // With no list attached the count is zero.
  EXPECT_EQ(api.argCount0(), 0);
  EXPECT_TRUE(io.boxes.shown().empty());
}

// --- The result convention through engine commands -----------------------------------------------

TEST_F(HostApiTest, EngineCommandStoresItsResults) {
  run("twice", "21, %r");
  EXPECT_EQ(*findIntVariable("r"), 42);
  run("join", "'ab', 'cd', $s");
  EXPECT_EQ(*findStringVariable("s"), "abcd");
  run("splitOff", "'xyz', %r, $s");
  EXPECT_EQ(*findIntVariable("r"), 3);
  EXPECT_EQ(*findStringVariable("s"), "x");
  // A single value: the count is 2, so only argument 1 (4) is summed.
  run("sum", "4, %r");
  EXPECT_EQ(*findIntVariable("r"), 4);
  run("sum", "4, 5, 6, %r");
  EXPECT_EQ(*findIntVariable("r"), 15);
  EXPECT_TRUE(io.boxes.shown().empty());
  // The set in force is the native one again, without a list.
  EXPECT_EQ(&hostApi(), &nativeHostApi());
  EXPECT_EQ(nativeHostApi().context, nullptr);
}

TEST_F(HostApiTest, StandardChecksReportAndStoreNothing) {
  const struct {
    const char* command;
    const char* args;
    const char* message;
  } cases[] = {
      {"twice", "1", "引数の数が不正です"},
      {"twice", "1, 2, %r", "引数の数が不正です"},
      {"twice", "", "引数の数が不正です"},
      {"twice", "1, %nosuch", "第二引数の数値変数が不正です"},
      {"twice", "1, $s", "第二引数の数値変数が不正です"},
      {"twice", "1, 7", "第二引数の数値変数が不正です"},
      {"join", "'a', 2, $s", "第二引数が文字列ではありません"},
      {"join", "1, 'b', $s", "第一引数が文字列ではありません"},
      {"join", ", 'b', $s", "第一引数が文字列ではありません"},  // type -1 is not a string
      {"join", "'a', 'b', %r", "第三引数の文字列変数が不正です"},
      {"splitOff", "'a', $s, %r", "第二引数の数値変数が不正です"},
      {"splitOff", "'a', %r, %a", "第三引数の文字列変数が不正です"},
      {"sum", "%r", "引数の数が不正です"},
      {"sum", "1, 2, 3, 4, %r", "引数の数が不正です"},
      {"sum", "1, 2, 3, %nosuch", "第四引数の数値変数が不正です"},
  };
  // Boxes are cleared per case, so each case must produce exactly one report naming its command.
  for (const auto& c : cases) {
    io.boxes.clear();
    run(c.command, c.args);
    EXPECT_EQ(reports(), std::vector<std::string>{report(c.message, c.command)})
        << c.command << " " << c.args;
  }
  // No case stored anything: the sentinels from SetUp survive all fifteen failures.
  EXPECT_EQ(*findIntVariable("r"), -1);
  EXPECT_EQ(*findStringVariable("s"), "old");
}

TEST_F(HostApiTest, ArgumentReportsNameTheCommand) {
  // The name set beforehand is not used: the report names the running command, twice.
  setErrorCommandName("previous");
  run("twice", "1/0, %r");
  EXPECT_EQ(reports(), std::vector<std::string>{"1/0" + sj(" ※0 で除算しようとしました") +
                                                "\r\nscript/0.txt[1] twice"});
  // r still receives a result: the bad argument counts as 0 and twice of 0 is 0.
  EXPECT_EQ(*findIntVariable("r"), 0);  // the invalid argument reads 0
}

TEST_F(HostApiTest, NativeHandlerRestoresTheSetInForce) {
  // With a VM set in force, a natively run command is still handed the native set, and the VM set
  // is current again afterwards.
  StackHostApi vm;
  setHostApi(&vm);
  run("probe", "1, 2, 3");
  EXPECT_EQ(g_seenApi, &nativeHostApi());
  EXPECT_EQ(g_seenCount, 3);
  EXPECT_EQ(&hostApi(), &vm);
  setHostApi(nullptr);
  EXPECT_EQ(&hostApi(), &nativeHostApi());
}

// --- Another set under the same implementations --------------------------------------------------

TEST_F(HostApiTest, VmSetCountsResultsAndPushesThem) {
  StackHostApi vm;
  // Arguments come from the stack and each result is pushed; the log records pushed values as
  // text, strings quoted.
  vm.stack = {StackHostApi::number(21)};
  runHostCommand(kTwice, vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"42"});

  vm.stack = {StackHostApi::text("xyz")};
  vm.log.clear();
  runHostCommand(kSplitOff, vm);
  EXPECT_EQ(vm.log, (std::vector<std::string>{"3", "'x'"}));

  vm.stack = {StackHostApi::number(1), StackHostApi::number(2)};
  vm.log.clear();
  runHostCommand(kSum, vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"3"});
  EXPECT_TRUE(io.boxes.shown().empty());

  // From a VM the count includes the results too: too few arguments are reported.
  vm.stack.clear();
  vm.log.clear();
  // An empty stack fails twice's count check and numbers fail join's string check; neither pushes
  // a result.
  runHostCommand(kTwice, vm);
  vm.stack = {StackHostApi::number(1), StackHostApi::number(2)};
  runHostCommand(kJoin, vm);
  EXPECT_TRUE(vm.log.empty());
  EXPECT_EQ(reports(),
            (std::vector<std::string>{report("引数の数が不正です", "twice"),
                                      report("第一引数が文字列ではありません", "join")}));
}

TEST_F(HostApiTest, VmVariableFunctions) {
  // ASSERT_NE inside the lambda returns only from the lambda, so a missing command also fails the
  // later EXPECTs.
  auto call = [](const char* name, StackHostApi& vm) {
    const CommandEntry* c = findVmCommand(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->kind, CommandKind::Core);
    vm.log.clear();
    runHostCommand(*c, vm);
  };
  using V = StackHostApi;
  StackHostApi vm;
  // One declaration text can declare several variables; t without a value starts at 0.
  vm.stack = {V::text("n = 3, t")};
  call("newScriptInteger", vm);
  EXPECT_EQ(*findIntVariable("n"), 3);
  EXPECT_EQ(*findIntVariable("t"), 0);
  vm.stack = {V::text("u = 'x'")};
  call("newScriptString", vm);
  EXPECT_EQ(*findStringVariable("u"), "x");

  // The value is truncated before storing, and the stored value is pushed back: 8.9 gives "8".
  vm.stack = {V::text("n"), V::number(8.9)};
  call("setScriptInteger", vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"8"});
  // A number instead of a name addresses a numbered integer variable, here 12.
  vm.stack = {V::number(12), V::number(-4)};
  call("setScriptInteger", vm);
  EXPECT_EQ(*numberedIntVariable(12), -4);
  // An unknown name pushes nil instead of storing.
  vm.stack = {V::text("nosuch"), V::number(1)};
  call("setScriptInteger", vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"nil"});
  vm.stack = {V::text("n")};
  call("getScriptInteger", vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"8"});
  vm.stack = {V::number(12)};
  call("getScriptInteger", vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"-4"});

  vm.stack = {V::text("u"), V::text("yz")};
  call("setScriptString", vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"'yz'"});
  vm.stack = {V::number(1), V::text("one")};
  call("setScriptString", vm);
  vm.stack = {V::number(1)};
  call("getScriptString", vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"'one'"});
  vm.stack = {V::text("nosuch")};
  call("getScriptString", vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"nil"});

  // The "$" prefix selects the string variable u; after variableErase the same query gives 0.
  vm.stack = {V::text("$u")};
  call("variableExist", vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"1"});
  call("variableErase", vm);
  call("variableExist", vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"0"});
  EXPECT_TRUE(io.boxes.shown().empty());

  // Numbered variable 12 worked, but 256 is refused: nil is pushed and a report names
  // getScriptInteger.
  vm.stack = {V::number(256)};
  call("getScriptInteger", vm);
  EXPECT_EQ(vm.log, std::vector<std::string>{"nil"});
  EXPECT_EQ(reports(), std::vector<std::string>{report("数値変数が不正です", "getScriptInteger")});
}

TEST_F(HostApiTest, RegistryKeepsOneEntryPerName) {
  // Same name, different handler: registration replaces the entry instead of adding one.
  static constexpr CommandEntry kTwiceAgain = hostCommand("twice", "v%", sumCommand);
  const size_t before = vmCommands().size();
  registerCommand(kTwiceAgain);
  EXPECT_EQ(vmCommands().size(), before);
  EXPECT_EQ(findVmCommand("twice"), &kTwiceAgain);
  EXPECT_EQ(findCommand("twice"), &kTwiceAgain);
  EXPECT_EQ(findVmCommand("probe")->kind, CommandKind::Core);
  EXPECT_EQ(findVmCommand("nosuch"), nullptr);
  // Native-only commands reach no VM, VM-only ones no native statement.
  EXPECT_EQ(findVmCommand("cal"), nullptr);
  EXPECT_NE(findCommand("cal"), nullptr);
  EXPECT_EQ(findCommand("newScriptInteger"), nullptr);
  EXPECT_NE(findVmCommand("newScriptInteger"), nullptr);
}

TEST(HostMessagesTest, OrdinalsInKanji) {
  EXPECT_EQ(argumentCountMessage(), sj("引数の数が不正です"));
  EXPECT_EQ(notStringMessage(1), sj("第一引数が文字列ではありません"));
  EXPECT_EQ(notStringMessage(2), sj("第二引数が文字列ではありません"));
  EXPECT_EQ(intResultMessage(1), sj("第一引数の数値変数が不正です"));
  EXPECT_EQ(intResultMessage(3), sj("第三引数の数値変数が不正です"));
  EXPECT_EQ(stringResultMessage(2), sj("第二引数の文字列変数が不正です"));
  // Ordinals above nine are spelled out in kanji: 12 becomes ten-two and 20 two-ten.
  EXPECT_EQ(intResultMessage(10), sj("第十引数の数値変数が不正です"));
  EXPECT_EQ(intResultMessage(12), sj("第十二引数の数値変数が不正です"));
  EXPECT_EQ(intResultMessage(20), sj("第二十引数の数値変数が不正です"));
  EXPECT_EQ(intVariableMessage(), sj("数値変数が不正です"));
  EXPECT_EQ(stringVariableMessage(), sj("文字列変数が不正です"));
  EXPECT_EQ(variableMessage(), sj("変数が不正です"));
}

}  // namespace
}  // namespace tsumugi
