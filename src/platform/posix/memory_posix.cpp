#include <sys/mman.h>

#include <cstdint>

#include "platform/memory.h"

namespace tsumugi {

void adviseHugePages(void* data, size_t size) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
  // Large blocks come from their own anonymous mapping, where the advice is allowed; anything
  // else makes madvise fail harmlessly.
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace tsumugi
