// Helpers for tests that run the engine's commands directly: the engine reset tests use, a
// registered command run by name, the reports shown, the report text a command run at line 1 of
// "script/0.txt" shows; and CommandTest, the fixture those tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/lang/native_host_api.h"
#include "core/lang/variables.h"
#include "core/runtime/commands.h"
#include "core/runtime/hooks.h"
#include "platform/ui.h"
#include "shell/engine_modules.h"
#include "support/test_support.h"

namespace tsumugi::test {

// Text lines handed to no message window (installed before start-up, it stays): no message
// accumulates, so every text block begins a message of its own.
inline void passTextLinesOver() {
  hooks().messageLine = [](std::string_view, uint32_t, uint32_t, uint32_t) {
    return MessageLineResult{};
  };
}

// The engine as before start-up: every module installed and reset, no command registered.
inline void resetTestEngine() {
  installEngineModules();
  resetEngine();
}

// Runs the command registered under `command` with the argument text as it is.
inline void runNamed(std::string_view command, std::string_view args) {
  const CommandEntry* entry = findCommand(command);
  ASSERT_NE(entry, nullptr) << command;
  runCommand(*entry, args);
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
// "script/0.txt[1] <command>"), a temporary game folder as the current folder (reports append to
// its "Information.txt") and captured message boxes and console. Fixtures that need more extend
// SetUp and TearDown.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTestEngine();
    registerAllCommands();
    interp().slots[0].displayName = "script/0.txt";
  }
  void TearDown() override { resetEngine(); }

  // Runs a registered command with its argument text byte for byte, or written in UTF-8 and
  // converted to Shift-JIS.
  static void run(std::string_view command, std::string_view args) { runNamed(command, args); }
  static void runUtf8(std::string_view command, std::string_view utf8Args) {
    runNamed(command, sj(utf8Args));
  }

  // The report of `utf8Message` for `command` at line 1 (Shift-JIS).
  static std::string report(std::string_view utf8Message, std::string_view command) {
    return commandReport(utf8Message, command);
  }
  // The texts of the boxes shown so far, byte for byte.
  std::vector<std::string> reports() const { return shownTexts(io.boxes); }
  // The messages reported so far (the first line of each report), UTF-8.
  std::vector<std::string> reportLines() const {
    std::vector<std::string> messages;
    for (const auto& box : io.boxes.shown())
      messages.push_back(sjisToUtf8(box.text.substr(0, box.text.find("\r\n"))));
    return messages;
  }

  static int32_t& intVar(int32_t index) { return *numberedIntVariable(index); }
  static std::string& strVar(int32_t index) { return *numberedStringVariable(index); }

  TempGameDir dir;
  CaptureIo io;
};

using Strings = std::vector<std::string>;

}  // namespace tsumugi::test
