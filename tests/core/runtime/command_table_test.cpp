// The command tables of every installed module: each entry is well formed, and the dispatcher
// checks every declared shape and piece count before a handler runs, from the native script and
// from a VM alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/commands.h"
#include "core/runtime/host_api.h"
#include "support/command_helpers.h"
#include "support/vm_host_api.h"

namespace tsumugi {
namespace {

using test::sj;

std::vector<const CommandEntry*> allEntries() {
  installEngineModules();
  std::vector<const CommandEntry*> entries;
  for (const EngineModule* module : installedModules()) {
    for (const CommandEntry& entry : module->commands) entries.push_back(&entry);
  }
  return entries;
}

// The counts a shape accepts: [required, required + optional], results included.
struct ShapeCounts {
  int32_t minimum = 0;
  int32_t maximum = 0;
};
ShapeCounts countsOf(std::string_view shape) {
  int32_t required = 0;
  int32_t optional = 0;
  bool afterBar = false;
  for (char c : shape) {
    if (c == '|') {
      afterBar = true;
    } else if (afterBar && c != '%' && c != '$') {
      ++optional;
    } else {
      ++required;
    }
  }
  return {required, required + optional};
}

// A native argument text of n plain numbers.
std::string numbers(int32_t n) {
  std::string text;
  for (int32_t i = 0; i < n; ++i) text += i ? ", 1" : "1";
  return text;
}

TEST(CommandTableTest, EveryEntryIsWellFormed) {
  std::set<std::string> native;
  std::set<std::string> vm;
  for (const CommandEntry* entry : allEntries()) {
    SCOPED_TRACE(entry->name);
    EXPECT_FALSE(std::string_view(entry->name).empty());
    // Exactly one form; native-text commands reach the native script only.
    EXPECT_NE(entry->impl == nullptr, entry->native == nullptr);
    if (entry->native) {
      EXPECT_EQ(entry->hosts, CommandHosts::Native);
      EXPECT_EQ(entry->shape, nullptr);
      EXPECT_LE(entry->minPieces, entry->maxPieces);
    } else {
      EXPECT_LT(entry->minPieces, 0);
    }
    if (entry->shape) {
      const std::string_view shape = entry->shape;
      EXPECT_EQ(shape.find_first_not_of("vs%$|"), std::string_view::npos);
      EXPECT_LE(std::count(shape.begin(), shape.end(), '|'), 1);
    }
    // A name appears once per host (the native and the VM getFileList are two entries).
    if (entry->hosts != CommandHosts::Vms) {
      EXPECT_TRUE(native.insert(entry->name).second);
    }
    if (entry->hosts != CommandHosts::Native) {
      EXPECT_TRUE(vm.insert(entry->name).second);
    }
  }
  EXPECT_GT(native.size(), 60u);
}

class CommandShapeTest : public test::CommandTest {};

// Too few and too many arguments are refused with the count message, before anything runs.
TEST_F(CommandShapeTest, CountsOutsideTheShapeAreRefused) {
  int32_t checked = 0;
  for (const CommandEntry* entry : allEntries()) {
    std::vector<int32_t> wrong;
    if (entry->shape) {
      const ShapeCounts counts = countsOf(entry->shape);
      if (counts.minimum > 0) wrong.push_back(counts.minimum - 1);
      wrong.push_back(counts.maximum + 1);
    } else if (entry->minPieces >= 0) {
      if (entry->minPieces > 0) wrong.push_back(entry->minPieces - 1);
      if (entry->maxPieces != kAnyPieces) wrong.push_back(entry->maxPieces + 1);
    }
    for (int32_t n : wrong) {
      SCOPED_TRACE(std::string(entry->name) + " with " + std::to_string(n));
      io.boxes.clear();
      if (entry->hosts != CommandHosts::Vms) {
        runCommand(*entry, numbers(n));
        EXPECT_EQ(reportLines(), std::vector<std::string>{"引数の数が不正です"});
        ++checked;
      }
      if (entry->impl && entry->hosts != CommandHosts::Native) {
        // From a VM the result variables are absent: n values plus the results the shape counts.
        const std::string_view shape = entry->shape;
        const auto results = static_cast<int32_t>(shape.size() - shape.find_last_not_of("%$") - 1);
        if (n - results < 0) continue;
        test::VmHostApi vm;
        io.boxes.clear();
        vm.stack.assign(static_cast<size_t>(n - results), test::VmHostApi::number(1));
        runHostCommand(*entry, vm);
        EXPECT_EQ(reportLines(), std::vector<std::string>{"引数の数が不正です"});
        EXPECT_TRUE(vm.log.empty());
      }
    }
  }
  EXPECT_GT(checked, 60);
}

// Each 's' position refuses a number, each result position a value that is not a variable of its
// kind; the message names the argument's ordinal.
TEST_F(CommandShapeTest, KindsInTheShapeAreChecked) {
  declareIntVariable("i");
  declareStringVariable("t");
  for (const CommandEntry* entry : allEntries()) {
    if (!entry->shape || entry->hosts == CommandHosts::Vms) continue;
    std::string shape = entry->shape;
    shape.erase(std::remove(shape.begin(), shape.end(), '|'), shape.end());
    // A valid argument for each position.
    std::vector<std::string> valid;
    for (char c : shape)
      valid.push_back(c == 's' ? "'x'" : c == '%' ? "%i" : c == '$' ? "$t" : "1");
    for (size_t k = 0; k < shape.size(); ++k) {
      if (shape[k] == 'v') continue;
      std::vector<std::string> args = valid;
      args[k] = shape[k] == 's' ? "2" : shape[k] == '%' ? "$t" : "%i";
      std::string text;
      for (const std::string& a : args) text += (text.empty() ? "" : ", ") + a;
      SCOPED_TRACE(std::string(entry->name) + " " + text);
      io.boxes.clear();
      runCommand(*entry, text);
      const int32_t index = static_cast<int32_t>(k) + 1;
      const std::string expected = shape[k] == 's'   ? notStringMessage(index)
                                   : shape[k] == '%' ? intResultMessage(index)
                                                     : stringResultMessage(index);
      ASSERT_FALSE(io.boxes.shown().empty());
      EXPECT_EQ(io.boxes.shown()[0].text.substr(0, expected.size()), expected);
      EXPECT_EQ(io.boxes.shown().size(), 1u);
    }
  }
}

// The dispatcher names the command before its arguments are evaluated.
TEST_F(CommandShapeTest, ReportsFromArgumentsNameTheCommand) {
  run("getWeek", "1/0, 1, 1, %nosuch");
  ASSERT_GE(io.boxes.shown().size(), 1u);
  EXPECT_NE(io.boxes.shown()[0].text.find("script/0.txt[1] getWeek"), std::string::npos);
  io.boxes.clear();
  run("len", "%nosuch, 'a'");
  EXPECT_EQ(reports(), std::vector<std::string>{report("数値変数が不正です", "len")});
}

}  // namespace
}  // namespace tsumugi
