// Helpers for tests that call command handlers directly: run a registered command by name, read
// the reports shown, and build the report text a command run at line 1 of "script/0.txt" shows;
// and CommandTest, the fixture those tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/convert/convert.h"
#include "core/runtime/commands.h"
#include "core/lang/interpreter.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace tsumugi::test {

// Runs the native handler registered under `command` with the argument text as it is.
inline void runCommand(std::string_view command, std::string_view args) {
  auto it = interp().commands.find(crc32(command));
  ASSERT_NE(it, interp().commands.end()) << command;
  it->second(args);
}

// The texts of the boxes shown so far, byte for byte.
inline std::vector<std::string> shownTexts(const ScriptedMessageBoxSink& boxes) {
  std::vector<std::string> texts;
  for (const auto& box : boxes.shown()) texts.push_back(box.text);
  return texts;
}

// errorc's report of `utf8Message` for `command` at line 1 of "script/0.txt", in Shift-JIS.
inline std::string commandReport(std::string_view utf8Message, std::string_view command) {
  return utf8ToSjis(utf8Message) + "\r\nscript/0.txt[1] " + std::string(command);
}

// Every command registered, no variables, slot 0 named "script/0.txt" (so reports read
// "script/0.txt[1] <command>"), a temporary game folder as the current folder and captured
// message boxes and console. Fixtures that need more extend SetUp and TearDown.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetInterpreter();
    registerAllCommands();
    interp().slots[0].displayName = "script/0.txt";
  }
  void TearDown() override { resetInterpreter(); }

  static void run(std::string_view command, std::string_view args) { runCommand(command, args); }
  // The report of `utf8Message` for `command` at line 1 (Shift-JIS).
  static std::string report(std::string_view utf8Message, std::string_view command) {
    return commandReport(utf8Message, command);
  }
  // The texts of the boxes shown so far, byte for byte.
  std::vector<std::string> reports() const { return shownTexts(io.boxes); }

  TempGameDir dir;
  CaptureIo io;
};

}  // namespace tsumugi::test
