// `cal` statements through the interpreter loop against the same arithmetic in Lua 5.2, measured
// in one run. Each iteration executes the same 1000 statements (four kinds, repeated); items per
// second are statements per second. Also the cal handler alone and the evaluator alone, to show
// where the time of a statement goes: on a text read as it is (a command run without a kept form,
// an argument evaluated once) and on the parsed form a statement of a loaded script keeps.
//
// The native statement loop: `for`/`next` around `cal %s += %i * 3 - 2`, 100 x 30000 steps, against
// the same loop in Lua 5.2 with `s` a global (Lua's numeric `for` keeps its counter local) and
// against a Lua loop whose counters are globals too. Items per second are loop steps per second;
// the figure to watch is BM_ForNextLoop / BM_LuaForLoop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <lua.hpp>
#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "core/lang/expression.h"
#include "core/lang/interpreter.h"
#include "core/lang/native_host_api.h"
#include "core/lang/script.h"
#include "core/lang/variables.h"
#include "core/runtime/commands.h"
#include "shell/engine_modules.h"

namespace {

using namespace tsumugi;

constexpr int kRepeats = 250;

// The four statements, as `cal` arguments and as Lua.
const char* const kCal[] = {
    "%a = (%a + %b * 3 + %c \\ 2) % 65536",
    "%b += 7",
    "%b %= 1000",
    "%c = %a ^ %b",
};
const char* const kLua[] = {
    "a = (a + b * 3 + math.floor(c / 2)) % 65536",
    "b = b + 7",
    "b = b % 1000",
    "c = bit32.bxor(a, b)",
};
constexpr int kKinds = 4;
constexpr int kStatements = kRepeats * kKinds;

// Every command registered, nothing else loaded.
void startBenchEngine() {
  installEngineModules();
  resetEngine();
  registerAllCommands();
}

// Runs slot 0 from its first statement.
void runFromTheTop() {
  Interpreter& in = interp();
  in.slot = 0;
  in.line = 0;
  in.token = 0;
  in.resumeFlag = Resume::NextLine;
  runInterpreterLoop();
}

void resetVariables() {
  clearVariables();
  declareIntVariable("a") = 1;
  declareIntVariable("b") = 2;
  declareIntVariable("c") = 3;
}

// One pass of the statements from a = 1, b = 2, c = 3 in each language; the results must agree for
// the comparison to mean anything.
std::string calOnePass() {
  startBenchEngine();
  resetVariables();
  const CommandEntry& cal = *findCommand("cal");
  for (int r = 0; r < kRepeats; ++r) {
    for (const char* statement : kCal) runCommand(cal, statement);
  }
  std::string result = std::to_string(*findIntVariable("a")) + "," +
                       std::to_string(*findIntVariable("b")) + "," +
                       std::to_string(*findIntVariable("c"));
  resetEngine();
  return result;
}

std::string luaOnePass(lua_State* L, int body) {
  lua_pushinteger(L, 1);
  lua_setglobal(L, "a");
  lua_pushinteger(L, 2);
  lua_setglobal(L, "b");
  lua_pushinteger(L, 3);
  lua_setglobal(L, "c");
  lua_rawgeti(L, LUA_REGISTRYINDEX, body);
  lua_pcall(L, 0, 0, 0);
  std::string result;
  for (const char* name : {"a", "b", "c"}) {
    lua_getglobal(L, name);
    if (!result.empty()) result += ',';
    result += std::to_string(static_cast<long long>(lua_tonumber(L, -1)));
    lua_pop(L, 1);
  }
  return result;
}

void BM_CalInterpreterLoop(benchmark::State& state) {
  startBenchEngine();
  resetVariables();
  std::string script;
  for (int r = 0; r < kRepeats; ++r) {
    for (const char* statement : kCal) script += std::string("cal ") + statement + "\n";
  }
  Interpreter& in = interp();
  parseScriptText(script, in.slots[0].lines);
  in.slots[0].displayName = "script/0.txt";
  for (auto _ : state) {
    runFromTheTop();
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
  resetEngine();
}
BENCHMARK(BM_CalInterpreterLoop);

void BM_CalHandler(benchmark::State& state) {
  startBenchEngine();
  resetVariables();
  const CommandEntry& cal = *findCommand("cal");
  for (auto _ : state) {
    for (int r = 0; r < kRepeats; ++r) {
      for (const char* statement : kCal) runCommand(cal, statement);
    }
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
  resetEngine();
}
BENCHMARK(BM_CalHandler);

void BM_CalHandlerKeptForm(benchmark::State& state) {
  startBenchEngine();
  resetVariables();
  const CommandEntry& cal = *findCommand("cal");
  std::vector<StatementForm> forms(kKinds);
  for (auto _ : state) {
    for (int r = 0; r < kRepeats; ++r) {
      for (int k = 0; k < kKinds; ++k) runCommand(cal, kCal[k], &forms[k]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
  resetEngine();
}
BENCHMARK(BM_CalHandlerKeptForm);

void BM_EvaluateExpression(benchmark::State& state) {
  resetVariables();
  const std::string_view expression = "(%a + %b * 3 + %c \\ 2) % 65536";
  for (auto _ : state) benchmark::DoNotOptimize(evaluateArgument(expression));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateExpression);

void BM_EvaluateParsedExpression(benchmark::State& state) {
  resetVariables();
  const ParsedExpression expression("(%a + %b * 3 + %c \\ 2) % 65536");
  ArgValue v;
  bool reported;
  for (auto _ : state) {
    expression.evaluate(v, reported);
    benchmark::DoNotOptimize(v.number);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateParsedExpression);

void BM_LuaBaseline(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string chunk = "a, b, c = 1, 2, 3\nreturn function()\n";
  for (int r = 0; r < kRepeats; ++r) {
    for (const char* statement : kLua) chunk += std::string("  ") + statement + "\n";
  }
  chunk += "end\n";
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  const int body = luaL_ref(L, LUA_REGISTRYINDEX);
  if (luaOnePass(L, body) != calOnePass()) {
    state.SkipWithError("Lua and cal disagree on the results");
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, body);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
  lua_close(L);
}
BENCHMARK(BM_LuaBaseline);

// [the statement loop] ----------------------------------------------------------------------------

constexpr int kOuterSteps = 100;
constexpr int kInnerSteps = 30000;
constexpr int64_t kLoopSteps = int64_t{kOuterSteps} * kInnerSteps;

const char kLoopScript[] =
    "for %o, 1, 100\n"
    "for %i, 1, 30000\n"
    "cal %s += %i * 3 - 2\n"
    "next\n"
    "next\n";

// The loop's total as the native script keeps it: Lua sums in doubles, `cal` wraps at 32 bits.
int32_t wrapToInt32(double total) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(total)));
}

void BM_ForNextLoop(benchmark::State& state) {
  startBenchEngine();
  Interpreter& in = interp();
  parseScriptText(kLoopScript, in.slots[0].lines);
  in.slots[0].displayName = "script/0.txt";
  for (const char* name : {"s", "i", "o"}) declareIntVariable(name);
  int32_t total = 0;
  for (auto _ : state) {
    *findIntVariable("s") = 0;
    runFromTheTop();
    total = *findIntVariable("s");
  }
  if (total != wrapToInt32(100.0 * (3.0 * kInnerSteps * (kInnerSteps + 1) / 2 - 2.0 * kInnerSteps)))
    state.SkipWithError("the loop's total is wrong");
  state.SetItemsProcessed(state.iterations() * kLoopSteps);
  resetEngine();
}
BENCHMARK(BM_ForNextLoop)->Unit(benchmark::kMillisecond);

// Runs `chunk` (which returns the loop as a function) and checks that it sums what the native
// loop sums.
void runLuaLoop(benchmark::State& state, const char* chunk) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, chunk) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  const int body = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, body);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  lua_getglobal(L, "s");
  if (wrapToInt32(lua_tonumber(L, -1)) !=
      wrapToInt32(100.0 * (3.0 * kInnerSteps * (kInnerSteps + 1) / 2 - 2.0 * kInnerSteps)))
    state.SkipWithError("Lua's total is wrong");
  state.SetItemsProcessed(state.iterations() * kLoopSteps);
  lua_close(L);
}

void BM_LuaForLoop(benchmark::State& state) {
  runLuaLoop(state,
             "return function()\n"
             "  s = 0\n"
             "  for o = 1, 100 do\n"
             "    for i = 1, 30000 do\n"
             "      s = s + i * 3 - 2\n"
             "    end\n"
             "  end\n"
             "end\n");
}
BENCHMARK(BM_LuaForLoop)->Unit(benchmark::kMillisecond);

void BM_LuaGlobalCounters(benchmark::State& state) {
  runLuaLoop(state,
             "return function()\n"
             "  s = 0\n"
             "  o = 1\n"
             "  while o <= 100 do\n"
             "    i = 1\n"
             "    while i <= 30000 do\n"
             "      s = s + i * 3 - 2\n"
             "      i = i + 1\n"
             "    end\n"
             "    o = o + 1\n"
             "  end\n"
             "end\n");
}
BENCHMARK(BM_LuaGlobalCounters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
