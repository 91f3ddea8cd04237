// The clocks (counter, wrap and wall clock), the scripted message-box sink and the input script.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>

#include "platform/clock.h"
#include "platform/input_script.h"
#include "platform/ui.h"

namespace tsumugi {
namespace {

TEST(VirtualClock, DifferencesSurviveTheWrap) {
  // The counter starts 0x100 below the 32-bit wrap.
  VirtualClock clock(0xFFFFFF00u);
  setClock(&clock);
  uint32_t start = timeGetTime();
  clock.sleep(0x80);
  clock.advance(0x100);
  EXPECT_EQ(timeGetTime(), 0x80u);
  // 0xFFFFFF00 + 0x180 wraps to 0x80, and unsigned subtraction still gives the 0x180 elapsed.
  EXPECT_EQ(timeGetTime() - start, 0x180u);
  // Clearing the clock restores a different, default clock for later tests.
  setClock(nullptr);
  EXPECT_NE(&tsumugi::clock(), static_cast<Clock*>(&clock));
}

// Moves the clock on by `ms`, which may exceed what one advance() takes.
void advanceBy(VirtualClock& clock, uint64_t ms) {
  while (ms > 0) {
    // Each step is capped at 0x7FFFFFFF; for 3129235200000 ms that takes 1458 calls.
    const auto step = static_cast<uint32_t>(std::min<uint64_t>(ms, 0x7FFFFFFF));
    clock.advance(step);
    ms -= step;
  }
}

// Printing every field lets a failed comparison show the whole date.
std::string show(const LocalTime& t) {
  std::ostringstream s;
  s << t.year << "-" << t.month << "-" << t.day << " (" << t.dayOfWeek << ") " << t.hour << ":"
    << t.minute << ":" << t.second << "." << t.milliseconds;
  return s.str();
}

TEST(VirtualClock, WallClockIsTheFixedStartPlusTheTimeAdvanced) {
  EXPECT_EQ(VirtualClock::kVirtualStart, (LocalTime{2001, 1, 1, 1, 0, 0, 0, 0}));  // a Monday
  // Day of week counts from Sunday as 0: 31 days after Monday 1 gives (1 + 31) % 7 = 4, and 365
  // days gives (1 + 365) % 7 = 2.
  const struct {
    uint64_t elapsed;
    LocalTime expected;  // year, month, day of week, day, hour, minute, second, milliseconds
  } cases[] = {
      {0, {2001, 1, 1, 1, 0, 0, 0, 0}},
      {999, {2001, 1, 1, 1, 0, 0, 0, 999}},
      {1000, {2001, 1, 1, 1, 0, 0, 1, 0}},
      {86399999, {2001, 1, 1, 1, 23, 59, 59, 999}},
      {86400000, {2001, 1, 2, 2, 0, 0, 0, 0}},
      {31 * 86400000ull, {2001, 2, 4, 1, 0, 0, 0, 0}},
      {59 * 86400000ull, {2001, 3, 4, 1, 0, 0, 0, 0}},  // 2001 has no leap day
      {364 * 86400000ull, {2001, 12, 1, 31, 0, 0, 0, 0}},
      {365 * 86400000ull, {2002, 1, 2, 1, 0, 0, 0, 0}},
      {99750615000, {2004, 2, 0, 29, 12, 30, 15, 0}},
      {1169176448000, {2038, 1, 2, 19, 3, 14, 8, 0}},  // past the signed 32-bit seconds
      {3129235199000, {2100, 2, 0, 28, 23, 59, 59, 0}},
      {3129235200000, {2100, 3, 1, 1, 0, 0, 0, 0}},    // 2100 has no leap day either
      {12596278028000, {2400, 2, 2, 29, 6, 7, 8, 0}},  // but 2400 has
  };
  for (const auto& c : cases) {
    // The counter's start (12345) must not affect the wall clock, which depends only on the time
    // advanced.
    VirtualClock clock(12345);
    advanceBy(clock, c.elapsed);
    EXPECT_EQ(show(clock.localTime()), show(c.expected)) << c.elapsed;
    EXPECT_EQ(clock.secondsSinceEpoch(),
              VirtualClock::kVirtualStartSeconds + static_cast<int64_t>(c.elapsed / 1000))
        << c.elapsed;
  }
}

// Day by day over two centuries, each date follows the one before by the calendar's rules.
TEST(VirtualClock, EveryDayFollowsTheDayBefore) {
  VirtualClock clock;
  // Stepping from 12:34:56.789 keeps each daily check away from midnight.
  clock.advance(12 * 3600000 + 34 * 60000 + 56789);
  LocalTime before = clock.localTime();
  // 73200 days are about 200.4 years, so the walk passes the non-leap years 2100 and 2200 and ends
  // in 2201.
  for (int i = 0; i < 200 * 366; ++i) {
    clock.advance(86400000);
    const LocalTime t = clock.localTime();
    const bool leap = (before.year % 4 == 0 && before.year % 100 != 0) || before.year % 400 == 0;
    const int monthDays[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    LocalTime next = before;
    next.dayOfWeek = (before.dayOfWeek + 1) % 7;
    // The expected next date is built by hand from the month lengths of the year before the step.
    if (++next.day > monthDays[before.month - 1]) {
      next.day = 1;
      if (++next.month > 12) {
        next.month = 1;
        ++next.year;
      }
    }
    ASSERT_EQ(show(t), show(next));
    before = t;
  }
  EXPECT_EQ(before.year, 2201);
}

TEST(VirtualClock, WallClockIgnoresWhereTheCounterStartsAndItsWrap) {
  VirtualClock clock(0xFFFFFF00u);
  clock.sleep(0x200);
  // 0xFFFFFF00 + 0x200 wraps to 0x100 on the counter, but the wall clock still shows 512 ms after
  // its start.
  EXPECT_EQ(clock.now(), 0x100u);
  EXPECT_EQ(show(clock.localTime()), show({2001, 1, 1, 1, 0, 0, 0, 512}));
  // 978307200 is the start in seconds since the epoch; after 512 + 1500 = 2012 ms it has moved on
  // by 2.
  EXPECT_EQ(clock.secondsSinceEpoch(), 978307200);
  clock.advance(1500);
  EXPECT_EQ(clock.secondsSinceEpoch(), 978307202);
  setClock(&clock);
  EXPECT_EQ(getLocalTime(), clock.localTime());
  EXPECT_EQ(secondsSinceEpoch(), 978307202);
  setClock(nullptr);
}

TEST(SteadyClock, WallClockIsTheSystemsLocalTime) {
  SteadyClock clock;
  const std::time_t before = std::time(nullptr);
  const LocalTime t = clock.localTime();
  const int64_t seconds = clock.secondsSinceEpoch();
  const std::time_t after = std::time(nullptr);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_GE(t.milliseconds, 0);
  EXPECT_LE(t.milliseconds, 999);
  // The expected fields come from localtime(before), so they are only comparable if no second
  // boundary was crossed.
  if (before != after) GTEST_SKIP() << "the second changed during the test";
  const std::tm local = *std::localtime(&before);
  const LocalTime expected{local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday,
                           local.tm_hour,        local.tm_min,     local.tm_sec,  t.milliseconds};
  EXPECT_EQ(show(t), show(expected));
}

TEST(ScriptedMessageBoxSink, AnswersFromTheQueueOrWithTheDefault) {
  std::ostringstream echo;
  ScriptedMessageBoxSink sink(&echo);
  sink.queueAnswer(MessageBoxAnswer::No);
  // Cancel is not a button of a Yes/No box, so the sink answers with that box's default, Yes.
  sink.queueAnswer(MessageBoxAnswer::Cancel);  // not offered by a Yes/No box: the default
  MessageBoxRequest yesNo{"Confirm", "\x82\xa0?", MessageBoxButtons::YesNo,
                          MessageBoxIcon::Question, true};
  MessageBoxRequest ok{"Error", "line\r\nnext", MessageBoxButtons::Ok, MessageBoxIcon::Error, true};
  EXPECT_EQ(sink.show(yesNo), MessageBoxAnswer::No);
  EXPECT_EQ(sink.show(yesNo), MessageBoxAnswer::Yes);
  // With the queue empty, the OK box gets OK.
  EXPECT_EQ(sink.show(ok), MessageBoxAnswer::Ok);
  ASSERT_EQ(sink.shown().size(), 3u);
  EXPECT_EQ(sink.shown()[2].text, "line\r\nnext") << "the record keeps the exact bytes";
  // The echo shows the caption, the text converted for display with CRLF turned into LF, and the
  // answer, while shown() keeps the original bytes.
  EXPECT_EQ(echo.str(),
            "[MessageBox Confirm] \xe3\x81\x82? -> No\n"
            "[MessageBox Confirm] \xe3\x81\x82? -> Yes\n"
            "[MessageBox Error] line\nnext -> OK\n");
}

TEST(InputScript, ParsesAnswersAndRejectsUnknownLines) {
  InputScript script;
  std::string error;
  // Comment lines, blank lines, CRLF endings and leading spaces are all accepted.
  ASSERT_TRUE(
      parseInputScript("# answers\nbox yes\r\n\n  box no\nbox ok\nbox cancel\n", script, error));
  EXPECT_EQ(script.boxAnswers,
            (std::vector<MessageBoxAnswer>{MessageBoxAnswer::Yes, MessageBoxAnswer::No,
                                           MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel}));
  InputScript bad;
  EXPECT_FALSE(parseInputScript("box yes\njump 1 2\n", bad, error));
  // Line numbers in errors count from 1 and include the lines that parse.
  EXPECT_EQ(error, "line 2: unknown instruction \"jump\"");
  EXPECT_FALSE(parseInputScript("box maybe\n", bad, error));
  EXPECT_EQ(error, "line 1: box needs ok, cancel, yes or no");

  // "none" is accepted with row -1, and "close" is not accepted.
  ASSERT_TRUE(parseInputScript("list 2\nlist none\nlist close\n", script, error));
  ASSERT_EQ(script.listChoices.size(), 3u);
  EXPECT_TRUE(script.listChoices[0].accepted);
  EXPECT_EQ(script.listChoices[0].row, 2);
  EXPECT_TRUE(script.listChoices[1].accepted);
  EXPECT_EQ(script.listChoices[1].row, -1);
  EXPECT_FALSE(script.listChoices[2].accepted);
  // Missing, negative, trailing-text and out-of-range row numbers all give the same error.
  for (const char* line : {"list\n", "list -1\n", "list 1x\n", "list 99999999999\n"}) {
    EXPECT_FALSE(parseInputScript(line, bad, error)) << line;
    EXPECT_EQ(error, "line 1: list needs a row number, none or close");
  }
}

TEST(ScriptedMessageBoxSink, ListDialogsAnswerFromTheirQueueUntilAChoiceIsAccepted) {
  std::ostringstream echo;
  ScriptedMessageBoxSink sink(&echo);
  ListDialogRequest request;
  request.caption = "Pick";
  request.rows = {"a", "b"};
  std::vector<std::string> seen;
  auto acceptRows = [&](const ListDialogChoice& c) {
    seen.push_back(!c.accepted ? "close" : std::to_string(c.row));
    // Returning false means the choice is refused and the sink moves to its next choice.
    return !c.accepted || c.row >= 0;  // "none" is refused: the dialog stays
  };
  sink.queueListChoice({true, -1});
  // Row 7 is past the two rows, so it is offered as row -1, which the callback refuses.
  sink.queueListChoice({true, 7});  // past the list: nothing selected
  sink.queueListChoice({true, 1});
  ListDialogChoice got = sink.showList(request, acceptRows);
  EXPECT_TRUE(got.accepted);
  EXPECT_EQ(got.row, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"-1", "-1", "1"}));
  EXPECT_EQ(echo.str(),
            "[List Pick] a | b -> none\n[List Pick] a | b -> none\n[List Pick] a | b -> 1\n");

  // With the queue empty: accepted with nothing selected; when that is refused, closed.
  seen.clear();
  // With an empty queue the sink offers an accepted -1 first; when that is refused, it offers a
  // close.
  got = sink.showList(request, acceptRows);
  EXPECT_FALSE(got.accepted);
  EXPECT_EQ(seen, (std::vector<std::string>{"-1", "close"}));
  // listsShown counts each showList call once, not each choice offered.
  EXPECT_EQ(sink.listsShown().size(), 2u);
}

}  // namespace
}  // namespace tsumugi
