// The native script's host operation set and the native dispatch of a command.
// Owns: `NativeHostApi` (arguments from an ArgumentList, results stored into the variables the
// result arguments name), the set in force and the switch between sets, and `runCommand`, which
// runs a registered command for a statement of the native script. May include core/lang and
// core/runtime.
#pragma once

#include <string_view>

#include "core/lang/arguments.h"
#include "core/lang/script.h"
#include "core/runtime/commands.h"
#include "core/runtime/host_api.h"

namespace tsumugi {

// The native set: context is the ArgumentList of the statement being executed.
class NativeHostApi final : public HostApi {
 public:
  NativeHostApi() : HostApi(Host::Native, 0, 1) {}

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

// Runs a command for a native statement with its argument text: names the command for reports
// (so that reports from the evaluation of its arguments name it too), then, for the host-operation
// form, builds the ArgumentList, runs the command on the native set with the list as context and
// restores the previous set and context; for the native-text form, checks the piece count and
// runs the handler. `form` is the statement's kept form when `args` is a loaded script's
// statement (the pieces are cut once and the handler may keep its parsed arguments there).
void runCommand(const CommandEntry& entry, std::string_view args, StatementForm* form = nullptr);

}  // namespace tsumugi
