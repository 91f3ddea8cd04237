// Runs small stories inside a test: the scripts are packed into a temporary game folder, the
// engine starts with every command registered plus `rec`, which records its arguments' values
// ("rec 1+2, $s" records "3 <text>"), and the loop runs to the end. The state stays for checks
// until the next run or the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tsumugi::test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Scripts as UTF-8 texts keyed by path ("script/0.txt" starts). False when start-up failed.
  bool run(const std::map<std::string, std::string>& scripts);
  // The recorded values, UTF-8.
  std::vector<std::string> recorded() const;
  // The texts of the message boxes shown, UTF-8.
  std::vector<std::string> boxTexts() const;

  TempGameDir dir;
  CaptureIo io;
};

}  // namespace tsumugi::test
