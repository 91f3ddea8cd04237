// The virtual clock, the scripted message-box sink and the input script.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/clock.h"
#include "platform/input_script.h"
#include "platform/ui.h"

namespace tsumugi {
namespace {

TEST(VirtualClock, DifferencesSurviveTheWrap) {
  VirtualClock clock(0xFFFFFF00u);
  setClock(&clock);
  uint32_t start = timeGetTime();
  clock.sleep(0x80);
  clock.advance(0x100);
  EXPECT_EQ(timeGetTime(), 0x80u);
  EXPECT_EQ(timeGetTime() - start, 0x180u);
  setClock(nullptr);
  EXPECT_NE(&tsumugi::clock(), static_cast<Clock*>(&clock));
}

TEST(ScriptedMessageBoxSink, AnswersFromTheQueueOrWithTheDefault) {
  std::ostringstream echo;
  ScriptedMessageBoxSink sink(&echo);
  sink.queueAnswer(MessageBoxAnswer::No);
  sink.queueAnswer(MessageBoxAnswer::Cancel);  // not offered by a Yes/No box: the default
  MessageBoxRequest yesNo{"Confirm", "\x82\xa0?", MessageBoxButtons::YesNo, MessageBoxIcon::Question, true};
  MessageBoxRequest ok{"Error", "line\r\nnext", MessageBoxButtons::Ok, MessageBoxIcon::Error, true};
  EXPECT_EQ(sink.show(yesNo), MessageBoxAnswer::No);
  EXPECT_EQ(sink.show(yesNo), MessageBoxAnswer::Yes);
  EXPECT_EQ(sink.show(ok), MessageBoxAnswer::Ok);
  ASSERT_EQ(sink.shown().size(), 3u);
  EXPECT_EQ(sink.shown()[2].text, "line\r\nnext") << "the record keeps the exact bytes";
  EXPECT_EQ(echo.str(),
            "[MessageBox Confirm] \xe3\x81\x82? -> No\n"
            "[MessageBox Confirm] \xe3\x81\x82? -> Yes\n"
            "[MessageBox Error] line\nnext -> OK\n");
}

TEST(InputScript, ParsesAnswersAndRejectsUnknownLines) {
  InputScript script;
  std::string error;
  ASSERT_TRUE(parseInputScript("# answers\nbox yes\r\n\n  box no\nbox ok\nbox cancel\n", script, error));
  EXPECT_EQ(script.boxAnswers, (std::vector<MessageBoxAnswer>{MessageBoxAnswer::Yes, MessageBoxAnswer::No,
                                                              MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel}));
  InputScript bad;
  EXPECT_FALSE(parseInputScript("box yes\nclick 1 2\n", bad, error));
  EXPECT_EQ(error, "line 2: unknown instruction \"click\"");
  EXPECT_FALSE(parseInputScript("box maybe\n", bad, error));
  EXPECT_EQ(error, "line 1: box needs ok, cancel, yes or no");
}

}  // namespace
}  // namespace tsumugi
