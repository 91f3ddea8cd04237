#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace tsumugi {

namespace {

constexpr uint64_t kMillisecondsPerDay = 86400000;

// The UTC date and time `ms` milliseconds after 1970-01-01 00:00:00.000 in the proleptic Gregorian
// calendar. The date comes from the day count by the usual era arithmetic: years are counted from
// March, so a leap day is the last day of its year and each 400-year era has 146097 days.
LocalTime calendarTime(uint64_t ms) {
  const uint64_t days = ms / kMillisecondsPerDay;
  const uint64_t inDay = ms % kMillisecondsPerDay;
  const uint64_t shifted = days + 719468;  // days since 0000-03-01
  const uint64_t era = shifted / 146097;
  const uint64_t dayOfEra = shifted - era * 146097;
  const uint64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const uint64_t monthFromMarch = (5 * dayOfYear + 2) / 153;

  LocalTime t;
  t.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  t.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  t.year = static_cast<int>(era * 400 + yearOfEra + (t.month <= 2 ? 1 : 0));
  t.dayOfWeek = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<int>(inDay / 3600000);
  t.minute = static_cast<int>(inDay / 60000 % 60);
  t.second = static_cast<int>(inDay / 1000 % 60);
  t.milliseconds = static_cast<int>(inDay % 1000);
  return t;
}

}  // namespace

uint32_t SteadyClock::now() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::sleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

LocalTime SteadyClock::localTime() {
  using namespace std::chrono;
  const system_clock::time_point now = system_clock::now();
  const auto whole = floor<seconds>(now);
  const std::time_t seconds = system_clock::to_time_t(whole);
  std::tm local{};
  localtime_r(&seconds, &local);  // the thread-safe form of std::localtime
  LocalTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.dayOfWeek = local.tm_wday;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.milliseconds = static_cast<int>(duration_cast<milliseconds>(now - whole).count());
  return t;
}

int64_t SteadyClock::secondsSinceEpoch() {
  using namespace std::chrono;
  return floor<seconds>(system_clock::now()).time_since_epoch().count();
}

LocalTime VirtualClock::localTime() {
  return calendarTime(static_cast<uint64_t>(kVirtualStartSeconds) * 1000 + elapsed_);
}

int64_t VirtualClock::secondsSinceEpoch() {
  return kVirtualStartSeconds + static_cast<int64_t>(elapsed_ / 1000);
}

namespace {
SteadyClock g_steadyClock;
Clock* g_clock = &g_steadyClock;
}  // namespace

Clock& clock() {
  return *g_clock;
}
void setClock(Clock* c) {
  g_clock = c ? c : &g_steadyClock;
}

}  // namespace tsumugi
