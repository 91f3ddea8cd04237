#include "support/engine_fixture.h"

#include "core/convert/convert.h"
#include "core/lang/expression.h"
#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "support/archive_fixture.h"

namespace tsumugi::test {

namespace {

std::vector<std::string> g_recorded;

void recCommand(std::string_view args) {
  std::string entry;
  for (std::string_view piece : splitQuoted(args, ',')) {
    ArgValue v = evaluateArgument(piece);
    if (!entry.empty()) entry += " ";
    entry += v.type == kTypeString ? v.text : v.type == kTypeNumber ? dtos10(v.number) : "<invalid>";
  }
  g_recorded.push_back(sjisToUtf8(entry));
}

}  // namespace

void EngineTest::SetUp() {
  resetInterpreter();
  g_recorded.clear();
}

void EngineTest::TearDown() { resetInterpreter(); }

bool EngineTest::run(const std::map<std::string, std::string>& scripts) {
  resetInterpreter();
  g_recorded.clear();
  io.boxes.clear();
  io.console.clear();
  std::map<std::string, std::string> sjis;
  for (const auto& [path, text] : scripts) sjis[path] = utf8ToSjis(text);
  dir.write("script.dat", buildScriptArchive(sjis));
  registerCommand("rec", recCommand);
  if (!startEngine()) return false;
  registerCommand("rec", recCommand);
  runInterpreterLoop();
  return true;
}

std::vector<std::string> EngineTest::recorded() const { return g_recorded; }

std::vector<std::string> EngineTest::boxTexts() const {
  std::vector<std::string> texts;
  for (const auto& box : io.boxes.shown()) texts.push_back(sjisToUtf8(box.text));
  return texts;
}

}  // namespace tsumugi::test
