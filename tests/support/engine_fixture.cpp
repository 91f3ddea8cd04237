/*
 * Runs scripts through the engine for EngineTest. run packs the UTF-8 scripts, converted to
 * Shift-JIS, into script.dat, registers rec, starts the engine and runs the interpreter loop.
 * Values rec records collect in g_recorded, which SetUp and every run clear.
 */
#include "support/engine_fixture.h"

#include "core/convert/convert.h"
#include "core/lang/expression.h"
#include "core/lang/interpreter.h"
#include "core/lang/script.h"
#include "core/runtime/commands.h"
#include "core/runtime/hooks.h"
#include "support/archive_fixture.h"
#include "support/command_helpers.h"

namespace tsumugi::test {

namespace {

std::vector<std::string> g_recorded;

void recCommand(const NativeCall& call) {
  std::string entry;
  // Each comma-separated argument is evaluated: strings give their text, numbers go through dtos10
  // and anything else gives "<invalid>". The values are joined by single spaces and stored as
  // UTF-8.
  for (std::string_view piece : splitQuoted(call.text, ',')) {
    ArgValue v = evaluateArgument(piece);
    if (!entry.empty()) entry += " ";
    entry += v.type == kTypeString   ? v.text
             : v.type == kTypeNumber ? dtos10(v.number)
                                     : "<invalid>";
  }
  g_recorded.push_back(sjisToUtf8(entry));
}

constexpr CommandEntry kRec = textCommand("rec", recCommand);

// Puts back every hook the test installed (errorContext stays the one start-up installed).
void keepInstalled(const EngineHooks& installed) {
  EngineHooks& h = hooks();
  // A hook is copied back only when the test had one set; hooks the test left empty keep what
  // start-up installed.
  auto keep = [](auto& member, const auto& mine) {
    if (mine) member = mine;
  };
  keep(h.pumpMessages, installed.pumpMessages);
  keep(h.displayScaleFactor, installed.displayScaleFactor);
  keep(h.prepareMessageBox, installed.prepareMessageBox);
  keep(h.messageLine, installed.messageLine);
  keep(h.publishReadFlag, installed.publishReadFlag);
  keep(h.unreadText, installed.unreadText);
  keep(h.readText, installed.readText);
  keep(h.jumpEnd, installed.jumpEnd);
  keep(h.stopAutoAndSkip, installed.stopAutoAndSkip);
  keep(h.commitAll, installed.commitAll);
  keep(h.callHostFunction, installed.callHostFunction);
}

}  // namespace

void EngineTest::SetUp() {
  resetTestEngine();
  g_recorded.clear();
}

void EngineTest::TearDown() {
  resetEngine();
}

bool EngineTest::run(const std::map<std::string, std::string>& scripts) {
  const EngineHooks installed = hooks();  // the hooks a test installed stay for the run
  // The reset replaces the hooks, so the copy taken above is put back right after.
  resetTestEngine();
  hooks() = installed;
  g_recorded.clear();
  // Cleared so boxTexts and the console show only this run.
  io.boxes.clear();
  io.console.clear();
  std::map<std::string, std::string> sjis;
  for (const auto& [path, text] : scripts) sjis[path] = utf8ToSjis(text);
  dir.write("script.dat", buildScriptArchive(sjis));
  registerCommand(kRec);
  // A failed start-up returns before the loop, leaving folder and state for the test to inspect.
  if (!startEngine()) return false;
  registerCommand(kRec);
  keepInstalled(installed);  // over what the modules installed at start-up
  runInterpreterLoop();
  return true;
}

std::vector<std::string> EngineTest::recorded() const {
  return g_recorded;
}

std::vector<std::string> EngineTest::boxTexts() const {
  std::vector<std::string> texts;
  // Whole box texts, location lines included.
  for (const auto& box : io.boxes.shown()) texts.push_back(sjisToUtf8(box.text));
  return texts;
}

}  // namespace tsumugi::test
