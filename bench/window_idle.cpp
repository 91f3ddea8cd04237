// How much a story costs while it waits for the player: the main window opened as `screen` opens
// it, then for SECONDS (default 20) the loop a waiting story runs, one poll of the pump and then
// the frame pacing's sleep until the next 60 Hz frame, which blocks on the window's events with a
// time-out. Prints the CPU seconds used and the wake-ups (voluntary context switches) per second,
// and the same for the baseline a polling loop gives (take the events, sleep 1 ms), measured in
// the same run. Not a Google Benchmark: it measures idleness, not speed.
//
//   window_idle [SECONDS]       (bench/window_idle.sh runs it under Xvfb)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/lang/interpreter.h"
#include "core/runtime/commands.h"
#include "persist/settings.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "shell/display_geometry.h"
#include "shell/engine_modules.h"
#include "shell/main_window.h"
#include "shell/screen_mode.h"

namespace {

using namespace tsumugi;

struct Usage {
  double cpu = 0;
  long wakeups = 0;
};

Usage usage() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return {r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6,
          r.ru_nvcsw};
}

void report(const char* name, const Usage& a, const Usage& b, double seconds, long turns) {
  std::printf("%-34s cpu %.3f s (%.2f %% of a core)  wake-ups %.1f/s  turns %ld\n", name,
              b.cpu - a.cpu, 100 * (b.cpu - a.cpu) / seconds, (b.wakeups - a.wakeups) / seconds,
              turns);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  installEngineModules();
  resetEngine();
  registerAllCommands();
  settings().StartingSetUp = 0;
  if (!createMainWindow()) {
    std::fprintf(stderr, "window_idle: no main window\n");
    return 1;
  }
  setUpCompanions();
  if (!screenStartup(640, 480, 640, 0)) return 1;
  applyScreenMode(true, true, false);
  while (pumpStep() != PumpResult::None) {
  }

  const uint32_t ms = static_cast<uint32_t>(seconds * 1000);
  // The waiting story: a poll, then the pacing's sleep to the next frame, woken only by events.
  {
    const Usage a = usage();
    const uint32_t start = timeGetTime();
    long turns = 0;
    uint32_t frame = start;
    while (timeGetTime() - start < ms) {
      while (pumpStep() != PumpResult::None) {
      }
      frame += 16;
      const uint32_t now = timeGetTime();
      if (static_cast<int32_t>(frame - now) > 0) windowSystem().idle(frame - now);
      ++turns;
    }
    report("pump + paced idle (the engine)", a, usage(), seconds, turns);
  }
  // The baseline: a loop that polls and sleeps a millisecond.
  {
    const Usage a = usage();
    const uint32_t start = timeGetTime();
    long turns = 0;
    while (timeGetTime() - start < ms) {
      while (pumpStep() != PumpResult::None) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++turns;
    }
    report("poll + sleep 1 ms (baseline)", a, usage(), seconds, turns);
  }
  resetEngine();
  return 0;
}
