/*
 * Detects MMX, SSE and SSE2 only on x86 builds, leaving them false elsewhere.
 */
#include "platform/cpu.h"

#include <thread>

namespace tsumugi {

ProcessorFeatures processorFeatures() {
  ProcessorFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  f.mmx = __builtin_cpu_supports("mmx");
  f.sse = __builtin_cpu_supports("sse");
  f.sse2 = __builtin_cpu_supports("sse2");
#endif
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when unknown, so one processor is assumed.
  f.processors = n == 0 ? 1 : static_cast<int32_t>(n);
  return f;
}

}  // namespace tsumugi
