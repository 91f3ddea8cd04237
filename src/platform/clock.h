// The millisecond clock that stands where timeGetTime and Sleep stood.
// Owns: the process-wide clock (a real steady clock, or a virtual clock for tests and headless
// runs). Includes nothing of the engine.
#pragma once

#include <cstdint>

namespace tsumugi {

// A 32-bit millisecond clock that wraps like timeGetTime: callers compare times only through
// unsigned differences (now() - start), which stay right across the wrap.
class Clock {
 public:
  virtual ~Clock() = default;
  // Current time in milliseconds. Main thread and workers may call it.
  virtual uint32_t now() = 0;
  // Blocks the calling thread for `ms` milliseconds (a virtual clock advances instead).
  virtual void sleep(uint32_t ms) = 0;
};

// Milliseconds of the system's steady clock since an arbitrary origin.
class SteadyClock final : public Clock {
 public:
  uint32_t now() override;
  void sleep(uint32_t ms) override;
};

// Time advances only through sleep(), frame pacing or advance(); runs are deterministic.
// It may start anywhere, e.g. just below 2^32 to exercise the wrap.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint32_t start = 0) : now_(start) {}
  uint32_t now() override { return now_; }
  void sleep(uint32_t ms) override { now_ += ms; }
  void advance(uint32_t ms) { now_ += ms; }

 private:
  uint32_t now_;
};

// The process-wide clock. setClock does not take ownership; null restores the steady clock.
Clock& clock();
void setClock(Clock* clock);

inline uint32_t timeGetTime() { return clock().now(); }

}  // namespace tsumugi
