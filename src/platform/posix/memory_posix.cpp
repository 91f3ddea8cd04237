#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/memory.h"

namespace tsumugi {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t roundedToHugePages(size_t size) {
  return (size + kHugePage - 1) & ~(kHugePage - 1);
}

void* mapHugeAligned(size_t length) {
  // Over-map by one huge page and trim both ends, so the block starts on a 2 MiB boundary and
  // every page of it can be a huge one.
  const size_t mapped = length + kHugePage;
  void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<uintptr_t>(area);
  const uintptr_t aligned = (begin + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  if (aligned > begin) munmap(area, aligned - begin);
  const uintptr_t tail = aligned + length;
  if (tail < begin + mapped) munmap(reinterpret_cast<void*>(tail), begin + mapped - tail);
  // A hint only: without transparent huge pages the block is simply 4 KiB pages.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* allocateLarge(size_t size) {
  if (size < kLargeBlockBytes) return std::malloc(size ? size : 1);
  const size_t length = roundedToHugePages(size);
  if (length < size || length > SIZE_MAX - kHugePage) return nullptr;  // no such mapping anyway
  return mapHugeAligned(length);
}

void releaseLarge(void* data, size_t size) {
  if (!data) return;
  if (size < kLargeBlockBytes) {
    std::free(data);
    return;
  }
  munmap(data, roundedToHugePages(size));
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
