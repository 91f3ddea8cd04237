// `cal` statements through the interpreter loop against the same arithmetic in Lua 5.2, measured
// in one run. Each iteration executes the same 1000 statements (four kinds, repeated); items per
// second are statements per second. Also the cal handler alone and the evaluator alone, to show
// where the time of a statement goes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <lua.hpp>
#include <string>
#include <vector>

#include "core/runtime/commands.h"
#include "core/convert/convert.h"
#include "core/lang/expression.h"
#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "core/lang/native_host_api.h"
#include "core/lang/variables.h"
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

void resetVariables() {
  clearVariables();
  declareIntVariable("a") = 1;
  declareIntVariable("b") = 2;
  declareIntVariable("c") = 3;
}

// One pass of the statements from a = 1, b = 2, c = 3 in each language; the results must agree for
// the comparison to mean anything.
std::string calOnePass() {
  installEngineModules();
  resetEngine();
  registerAllCommands();
  resetVariables();
  const CommandSpec& cal = *findCommand("cal");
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
  installEngineModules();
  resetEngine();
  registerAllCommands();
  resetVariables();
  std::string script;
  for (int r = 0; r < kRepeats; ++r) {
    for (const char* statement : kCal) script += std::string("cal ") + statement + "\n";
  }
  Interpreter& in = interp();
  parseScriptText(script, in.slots[0].lines);
  in.slots[0].displayName = "script/0.txt";
  for (auto _ : state) {
    in.slot = 0;
    in.line = 0;
    in.token = 0;
    in.resumeFlag = Resume::NextLine;
    runInterpreterLoop();
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
  resetEngine();
}
BENCHMARK(BM_CalInterpreterLoop);

void BM_CalHandler(benchmark::State& state) {
  installEngineModules();
  resetEngine();
  registerAllCommands();
  resetVariables();
  const CommandSpec& cal = *findCommand("cal");
  for (auto _ : state) {
    for (int r = 0; r < kRepeats; ++r) {
      for (const char* statement : kCal) runCommand(cal, statement);
    }
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
  resetEngine();
}
BENCHMARK(BM_CalHandler);

void BM_EvaluateExpression(benchmark::State& state) {
  resetVariables();
  const std::string_view expression = "(%a + %b * 3 + %c \\ 2) % 65536";
  for (auto _ : state) benchmark::DoNotOptimize(evaluateArgument(expression));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateExpression);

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

}  // namespace

BENCHMARK_MAIN();
