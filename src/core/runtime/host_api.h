// The host operation table: one implementation of an engine command serves the native script,
// the Lua host and the Squirrel host alike.
// Owns: the `HostApi` interface (25 operations and four scalars), the shape check the dispatcher
// runs before every command written against it, and the standard check messages. The native set
// lives with the language (core/lang/native_host_api.h); the VM sets with their bridges.
// May include core/runtime.
//
// Writing an engine command: the table entry names it and gives its shape, and the
// implementation only does the work:
//
//   void getWeekCommand(HostApi& api) {                 // year, month, day, %result
//     api.returnInt(4, dayOfWeek(api.argInt(1), api.argInt(2), api.argInt(3)));
//   }
//   ... hostCommand("getWeek", "vvv%", getWeekCommand),
//
// In the native script the result variables are the last arguments and are counted; from Lua and
// Squirrel they are absent, the count operation with the results' number as its digit adds them,
// and returnInt/returnString push instead of storing. So the same index works for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/commands.h"
#include "core/runtime/hooks.h"

namespace tsumugi {

// Argument indexes are 1-based as the script writes them. Each set reads its arguments from
// `context` (an ArgumentList for the native set, the lua_State or Squirrel VM otherwise).
class HostApi {
 public:
  virtual ~HostApi() = default;

  // 0-6: the argument count for an implementation with k results (k = the digit): the native
  // count includes the result variables, the Lua and Squirrel counts add k.
  virtual int32_t argCount0() = 0;
  virtual int32_t argCount1() = 0;
  virtual int32_t argCount2() = 0;
  virtual int32_t argCount3() = 0;
  virtual int32_t argCount4() = 0;
  virtual int32_t argCount5() = 0;
  virtual int32_t argCount6() = 0;
  // 7: the argument's type code (compare with intType / stringType).
  virtual int32_t argType(int32_t i) = 0;
  // 8, 9: 1 when argument i can take a result of that kind (native: names an existing variable).
  virtual int32_t isIntVariable(int32_t i) = 0;
  virtual int32_t isStringVariable(int32_t i) = 0;
  // 10-15: argument values. argInt truncates toward zero to 32 bits, argUInt to 64 bits keeping
  // the low 32 (both as x86 converts, see truncateToInt32). The texts stay valid until the
  // implementation returns; argString is NUL-terminated.
  virtual int32_t argInt(int32_t i) = 0;
  virtual uint32_t argUInt(int32_t i) = 0;
  virtual float argFloat(int32_t i) = 0;
  virtual double argDouble(int32_t i) = 0;
  virtual const char* argString(int32_t i) = 0;
  virtual std::string_view argStringLen(int32_t i) = 0;
  // 16: drops n values from a VM stack.
  virtual void popValues(int32_t n) = 0;
  // 17-19: results. Native: stored into the variable named by argument i (returnBytes makes the
  // string exactly n bytes long); VMs: pushed.
  virtual void returnInt(int32_t i, int32_t value) = 0;
  virtual void returnString(int32_t i, std::string_view text) = 0;
  virtual void returnBytes(int32_t i, const void* bytes, size_t n) = 0;
  // 20-23: VM values and lists; nothing in the native script.
  virtual void returnNull() = 0;
  virtual void beginList() = 0;
  virtual void appendListAt(int32_t n) = 0;
  virtual void appendList() = 0;
  // 24: ends the program (the exit flag; the VMs also release themselves).
  virtual void endProgram() = 0;

  // The count operation whose digit is `results` (0 to 6).
  int32_t argCount(int32_t results);

  Host callingHost;
  void* context = nullptr;
  int32_t intType;
  int32_t stringType;

 protected:
  HostApi(Host host, int32_t intTypeCode, int32_t stringTypeCode)
      : callingHost(host), intType(intTypeCode), stringType(stringTypeCode) {}
};

// Checks the argument count and the arguments against `shape`, reporting the first failure with
// the standard message (show flag 1). False means the command must not run.
//
// `shape` has one character per argument, in order:
//   'v'  any value;
//   's'  a string ("第N引数が文字列ではありません" otherwise);
//   '%'  an integer result variable ("第N引数の数値変数が不正です");
//   '$'  a string result variable ("第N引数の文字列変数が不正です");
//   '|'  the value arguments after it are optional.
// The results are the trailing run of '%' and '$' (at most 6); their number picks the count
// operation, and they take the last argument positions whatever the number of optional values.
bool checkShape(HostApi& api, std::string_view shape);

// Runs a command on a set: names it for reports, checks its shape, then calls it.
void runHostCommand(const CommandEntry& entry, HostApi& api);

// --- Standard check messages (Shift-JIS) -------------------------------------------------------

const std::string& argumentCountMessage();       // "引数の数が不正です"
std::string notStringMessage(int32_t index);     // "第一引数が文字列ではありません"
std::string intResultMessage(int32_t index);     // "第一引数の数値変数が不正です"
std::string stringResultMessage(int32_t index);  // "第二引数の文字列変数が不正です"
const std::string& intVariableMessage();         // "数値変数が不正です"
const std::string& stringVariableMessage();      // "文字列変数が不正です"
const std::string& variableMessage();            // "変数が不正です"

}  // namespace tsumugi
