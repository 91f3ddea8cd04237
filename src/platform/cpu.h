// The processor: which instruction sets it offers and how many processors the system has (what
// CPUID leaf 1 and GetSystemInfo told). Includes nothing of the engine.
#pragma once

#include <cstdint>

namespace tsumugi {

struct ProcessorFeatures {
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  int32_t processors = 1;
};

ProcessorFeatures processorFeatures();

}  // namespace tsumugi
