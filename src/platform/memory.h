// Memory for the few large blocks the engine fills in one go (a script's stored bytes, its text
// and its token tables), and the memory the system has available (the image cache's automatic
// budget). Owns nothing; the blocks stay the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace tsumugi {

// Blocks of this size or more get a mapping of their own.
inline constexpr size_t kLargeBlockBytes = size_t{1} << 20;

// A block of `size` bytes whose contents start undefined; null when memory is short. A block of
// kLargeBlockBytes or more is its own mapping, aligned to and rounded up to whole 2 MiB, backed by
// huge pages where the system has them, so filling it takes a fault per 2 MiB instead of one per
// 4 KiB. Smaller blocks come from the heap. Give it back with releaseLarge and the same size.
void* allocateLarge(size_t size);
void releaseLarge(void* data, size_t size);

// Bytes from allocateLarge, given back when the pointer goes.
struct LargeRelease {
  size_t size = 0;
  void operator()(char* data) const { releaseLarge(data, size); }
};
using LargeBytes = std::unique_ptr<char[], LargeRelease>;

inline LargeBytes allocateLargeBytes(size_t size) {
  return LargeBytes(static_cast<char*>(allocateLarge(size)), LargeRelease{size});
}

// A standard allocator over allocateLarge, for tables reserved whole before they are filled.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    void* p = allocateLarge(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) { releaseLarge(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};

// The physical memory available to new allocations, in bytes (what the system reports as
// available, counting reclaimable caches); 0 when it cannot be told.
uint64_t availablePhysicalMemory();

}  // namespace tsumugi
