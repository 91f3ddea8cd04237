// The clocks that stand where timeGetTime, Sleep, GetLocalTime and time() stood.
// Owns: the process-wide clock (the system's clocks, or a virtual clock for tests and headless
// runs): the millisecond counter, sleeping, and the wall clock (local date and time, seconds since
// the epoch). Nothing outside src/platform/ reads the system's wall clock itself. Includes nothing
// of the engine.
#pragma once

#include <cstdint>

namespace tsumugi {

// A date and time with the fields of Windows' SYSTEMTIME, as GetLocalTime fills it.
struct LocalTime {
  int year = 0;          // in full (2001)
  int month = 0;         // 1-12
  int dayOfWeek = 0;     // 0 = Sunday ... 6 = Saturday
  int day = 0;           // 1-31
  int hour = 0;          // 0-23
  int minute = 0;        // 0-59
  int second = 0;        // 0-59
  int milliseconds = 0;  // 0-999
  bool operator==(const LocalTime&) const = default;
};

// A 32-bit millisecond counter that wraps like timeGetTime (callers compare times only through
// unsigned differences, now() - start, which stay right across the wrap), sleeping, and the wall
// clock.
class Clock {
 public:
  virtual ~Clock() = default;
  // Current time in milliseconds. Main thread and workers may call it.
  virtual uint32_t now() = 0;
  // Blocks the calling thread for `ms` milliseconds (a virtual clock advances instead).
  virtual void sleep(uint32_t ms) = 0;
  // The local date and time (GetLocalTime): getLocalTime reads it.
  virtual LocalTime localTime() = 0;
  // Whole seconds since 1970-01-01 00:00:00 UTC (the C runtime's time()): the random seed.
  virtual int64_t secondsSinceEpoch() = 0;
};

// The system's clocks: milliseconds of the steady clock since an arbitrary origin, the wall clock
// in the system's time zone.
class SteadyClock final : public Clock {
 public:
  uint32_t now() override;
  void sleep(uint32_t ms) override;
  LocalTime localTime() override;
  int64_t secondsSinceEpoch() override;
};

// Time advances only through sleep(), frame pacing or advance(); runs are deterministic. The
// millisecond counter may start anywhere, e.g. just below 2^32 to exercise the wrap. The wall
// clock starts at kVirtualStart whatever the counter's start, and moves on by every millisecond
// the clock advances (counted in 64 bits, so it never wraps); its time zone is UTC. So every run
// reads the same dates and seeds the random generator alike.
class VirtualClock final : public Clock {
 public:
  // 2001-01-01 00:00:00.000, a Monday: 978307200 seconds after the epoch.
  static constexpr LocalTime kVirtualStart{2001, 1, 1, 1, 0, 0, 0, 0};
  static constexpr int64_t kVirtualStartSeconds = 978307200;

  explicit VirtualClock(uint32_t start = 0) : now_(start) {}
  uint32_t now() override { return now_; }
  void sleep(uint32_t ms) override { advance(ms); }
  void advance(uint32_t ms) {
    now_ += ms;
    elapsed_ += ms;
  }
  LocalTime localTime() override;
  int64_t secondsSinceEpoch() override;

 private:
  uint32_t now_;
  uint64_t elapsed_ = 0;  // milliseconds advanced since construction
};

// The process-wide clock. setClock does not take ownership; null restores the steady clock.
Clock& clock();
void setClock(Clock* clock);

inline uint32_t timeGetTime() {
  return clock().now();
}
inline LocalTime getLocalTime() {
  return clock().localTime();
}
inline int64_t secondsSinceEpoch() {
  return clock().secondsSinceEpoch();
}

}  // namespace tsumugi
