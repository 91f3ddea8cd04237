#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdint>
#include <string>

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

uint64_t availablePhysicalMemory() {
  // "MemAvailable:   123456 kB" counts the caches the kernel would give back; free memory alone
  // understates what a process can take.
  std::string info;
  if (int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) info.append(chunk, got);
    ::close(fd);
  }
  {
    const size_t at = info.find("MemAvailable:");
    if (at != std::string::npos) {
      uint64_t kib = 0;
      for (size_t i = at + 13; i < info.size() && info[i] != '\n'; ++i) {
        if (info[i] >= '0' && info[i] <= '9') kib = kib * 10 + static_cast<uint64_t>(info[i] - '0');
      }
      if (kib) return kib * 1024;
    }
  }
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return 0;
  return (static_cast<uint64_t>(si.freeram) + si.bufferram) * si.mem_unit;
}

}  // namespace tsumugi
