// The host operation table: one implementation of an engine command serves the native script,
// the Lua host and the Squirrel host alike.
// Owns: the `HostApi` interface (25 operations and four scalars), its native set over an
// `ArgumentList`, the set in force and the switch between sets, the registry of commands written
// against `HostApi` (which the host bridges read to register them in their VMs), the check helper
// every implementation starts with, and the standard check messages.
// May include core/arguments, core/interpreter and core/error.
//
// Writing an engine command:
//
//   void getWeekCommand(HostApi& api) {                // year, month, day, %result
//     if (!beginCommand(api, "getWeek", "vvv%")) return;
//     api.returnInt(4, dayOfWeek(api.argInt(1), api.argInt(2), api.argInt(3)));
//   }
//   ... registerEngineCommand<getWeekCommand>("getWeek");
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

#include "core/lang/arguments.h"
#include "core/lang/interpreter.h"

namespace tsumugi {

// The calling host scalar.
inline constexpr int32_t kHostNative = 1;
inline constexpr int32_t kHostLua = 2;
inline constexpr int32_t kHostSquirrel = 3;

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

  int32_t callingHost;
  void* context = nullptr;
  int32_t intType;
  int32_t stringType;

 protected:
  HostApi(int32_t host, int32_t intTypeCode, int32_t stringTypeCode)
      : callingHost(host), intType(intTypeCode), stringType(stringTypeCode) {}
};

// The native set: context is the ArgumentList of the statement being executed.
class NativeHostApi final : public HostApi {
 public:
  NativeHostApi() : HostApi(kHostNative, 0, 1) {}

  int32_t argCount0() override { return count(); }
  int32_t argCount1() override { return count(); }
  int32_t argCount2() override { return count(); }
  int32_t argCount3() override { return count(); }
  int32_t argCount4() override { return count(); }
  int32_t argCount5() override { return count(); }
  int32_t argCount6() override { return count(); }
  int32_t argType(int32_t i) override;
  int32_t isIntVariable(int32_t i) override;
  int32_t isStringVariable(int32_t i) override;
  int32_t argInt(int32_t i) override;
  uint32_t argUInt(int32_t i) override;
  float argFloat(int32_t i) override;
  double argDouble(int32_t i) override;
  const char* argString(int32_t i) override;
  std::string_view argStringLen(int32_t i) override;
  void popValues(int32_t) override {}
  void returnInt(int32_t i, int32_t value) override;
  void returnString(int32_t i, std::string_view text) override;
  void returnBytes(int32_t i, const void* bytes, size_t n) override;
  void returnNull() override {}
  void beginList() override {}
  void appendListAt(int32_t) override {}
  void appendList() override {}
  void endProgram() override;

 private:
  int32_t count() const;
  const ArgValue* value(int32_t i) const;  // null outside 1..count
  const std::string* raw(int32_t i) const;
};

// The set in force (the native set at start-up) and the whole-table switch; null selects the
// native set. The bridges switch to their set when a VM call enters the engine and back after.
HostApi& hostApi();
void setHostApi(HostApi* api);
NativeHostApi& nativeHostApi();

// --- Commands written against HostApi ----------------------------------------------------------

using CommandImpl = void (*)(HostApi& api);

// The native handler of such a command: names the command for reports (so that reports from the
// evaluation of its arguments name it too), builds the ArgumentList, runs the implementation on
// the native set with the list as context, restores the previous set and context, and discards
// the list.
void runNativeCommand(const char* name, CommandImpl impl, std::string_view args);

template <CommandImpl Impl>
struct NativeCommandHandler {
  static inline const char* name = "";
  static void handle(std::string_view args) { runNativeCommand(name, Impl, args); }
};

enum class HostCommandKind {
  Core,    // core language commands implemented on HostApi (console, print, ...) and the
           // VM-only variable functions (newScriptInteger, ...)
  Engine,  // every engine command of the command index
};

struct HostCommand {
  std::string name;
  CommandImpl impl = nullptr;
  HostCommandKind kind = HostCommandKind::Engine;
};

// In registration order; registering a name again replaces its entry in place.
const std::vector<HostCommand>& hostCommands();
const HostCommand* findHostCommand(std::string_view name);
// Adds a command for the VMs only (no native handler).
void addHostCommand(const char* name, CommandImpl impl, HostCommandKind kind);

// Registers the native handler and the VM entry. One implementation is registered under one name.
template <CommandImpl Impl>
void registerHostCommand(const char* name, HostCommandKind kind) {
  NativeCommandHandler<Impl>::name = name;
  registerCommand(name, &NativeCommandHandler<Impl>::handle);
  addHostCommand(name, Impl, kind);
}
template <CommandImpl Impl>
void registerEngineCommand(const char* name) {
  registerHostCommand<Impl>(name, HostCommandKind::Engine);
}
template <CommandImpl Impl>
void registerCoreHostCommand(const char* name) {
  registerHostCommand<Impl>(name, HostCommandKind::Core);
}

// First thing in every implementation: stores the command name for reports, then checks the
// argument count and the arguments against `shape`, reporting the first failure with the standard
// message (show flag 1). False means the command must return without effect.
//
// `shape` has one character per argument, in order:
//   'v'  any value;
//   's'  a string ("第N引数が文字列ではありません" otherwise);
//   '%'  an integer result variable ("第N引数の数値変数が不正です");
//   '$'  a string result variable ("第N引数の文字列変数が不正です");
//   '|'  the value arguments after it are optional.
// The results are the trailing run of '%' and '$' (at most 6); their number picks the count
// operation, and they take the last argument positions whatever the number of optional values.
// `count`, when given, receives the argument count (results included).
bool beginCommand(HostApi& api, std::string_view name, std::string_view shape,
                  int32_t* count = nullptr);

// --- Standard check messages (Shift-JIS) -------------------------------------------------------

const std::string& argumentCountMessage();       // "引数の数が不正です"
std::string notStringMessage(int32_t index);     // "第一引数が文字列ではありません"
std::string intResultMessage(int32_t index);     // "第一引数の数値変数が不正です"
std::string stringResultMessage(int32_t index);  // "第二引数の文字列変数が不正です"
const std::string& intVariableMessage();         // "数値変数が不正です"
const std::string& stringVariableMessage();      // "文字列変数が不正です"
const std::string& variableMessage();            // "変数が不正です"

}  // namespace tsumugi
