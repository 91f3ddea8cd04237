// A fixture for calling the core commands' native handlers directly: every command registered,
// variables and the text list empty, a temporary game folder (reports append to its
// "Information.txt") and captured message boxes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/commands.h"
#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/builtins/text_list.h"
#include "core/lang/variables.h"
#include "support/test_support.h"

namespace tsumugi::test {

class CoreCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetInterpreter();
    resetTextList();
    registerAllCommands();
  }
  void TearDown() override {
    resetInterpreter();
    resetTextList();
  }

  // Runs a registered command; the argument text is UTF-8 and is converted to Shift-JIS.
  void run(std::string_view name, std::string_view utf8Args) {
    const auto it = interp().commands.find(crc32(name));
    ASSERT_NE(it, interp().commands.end()) << name;
    it->second(sj(utf8Args));
  }

  // The messages reported so far (the first line of each report), UTF-8.
  std::vector<std::string> reports() const {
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
