// A stand-in for the Lua host's HostApi set in tests: arguments on a stack, results pushed, and
// list building written down, so that a command's Lua and Squirrel form can be checked without a
// VM. Every push and list operation is appended to `log` as text: a number as its decimal text,
// a string in single quotes, "nil", "{" for beginList, "[n]" for appendListAt(n), "[+]" for
// appendList.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/lang/expression.h"
#include "core/lang/native_host_api.h"
#include "core/runtime/commands.h"
#include "core/runtime/host_api.h"

namespace tsumugi::test {

class VmHostApi final : public HostApi {
 public:
  // The Lua type codes: LUA_TNUMBER 3, LUA_TSTRING 4.
  VmHostApi() : HostApi(Host::Lua, 3, 4) {}

  std::vector<ArgValue> stack;
  std::vector<std::string> log;

  static ArgValue number(double n) { return ArgValue{"", n, kTypeNumber}; }
  static ArgValue text(std::string s) { return ArgValue{std::move(s), 0, kTypeString}; }

  // Runs the command the VMs get under `name` with the given arguments as this set is in force,
  // as a VM call does (its shape checked first).
  void call(std::string_view name, std::vector<ArgValue> args) {
    const CommandEntry* entry = findVmCommand(name);
    ASSERT_NE(entry, nullptr) << name;
    stack = std::move(args);
    log.clear();
    setHostApi(this);
    runHostCommand(*entry, *this);
    setHostApi(nullptr);
  }

  int32_t argCount0() override { return top() + 0; }
  int32_t argCount1() override { return top() + 1; }
  int32_t argCount2() override { return top() + 2; }
  int32_t argCount3() override { return top() + 3; }
  int32_t argCount4() override { return top() + 4; }
  int32_t argCount5() override { return top() + 5; }
  int32_t argCount6() override { return top() + 6; }
  int32_t argType(int32_t i) override {
    if (i < 1 || i > top()) return -1;
    return stack[i - 1].type == kTypeString ? stringType : intType;
  }
  int32_t isIntVariable(int32_t) override { return 1; }
  int32_t isStringVariable(int32_t) override { return 1; }
  int32_t argInt(int32_t i) override { return truncateToInt32(argDouble(i)); }
  uint32_t argUInt(int32_t i) override {
    return static_cast<uint32_t>(truncateToInt64(argDouble(i)));
  }
  float argFloat(int32_t i) override { return static_cast<float>(argDouble(i)); }
  double argDouble(int32_t i) override { return i >= 1 && i <= top() ? stack[i - 1].number : 0; }
  const char* argString(int32_t i) override {
    return i >= 1 && i <= top() ? stack[i - 1].text.c_str() : "";
  }
  std::string_view argStringLen(int32_t i) override {
    return i >= 1 && i <= top() ? std::string_view(stack[i - 1].text) : std::string_view();
  }
  void popValues(int32_t) override {}
  void returnInt(int32_t, int32_t value) override { log.push_back(std::to_string(value)); }
  void returnString(int32_t, std::string_view s) override {
    log.push_back("'" + std::string(s) + "'");
  }
  void returnBytes(int32_t, const void* bytes, size_t n) override {
    log.push_back("'" + std::string(static_cast<const char*>(bytes), n) + "'");
  }
  void returnNull() override { log.push_back("nil"); }
  void beginList() override { log.push_back("{"); }
  void appendListAt(int32_t n) override { log.push_back("[" + std::to_string(n) + "]"); }
  void appendList() override { log.push_back("[+]"); }
  void endProgram() override {}

 private:
  int32_t top() const { return static_cast<int32_t>(stack.size()); }
};

}  // namespace tsumugi::test
