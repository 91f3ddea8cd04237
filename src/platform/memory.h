// Memory hints for the few large blocks the engine fills in one go (a script's stored bytes and
// its text), and the memory the system has available (the image cache's automatic budget).
// Owns nothing; the blocks stay the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsumugi {

// Asks the system to back [data, data + size) with huge pages where it can, so filling the block
// takes a few page faults instead of one per 4 KiB. A hint only: blocks under 2 MiB, or systems
// without transparent huge pages, are left as they are. Call before the block is first written.
void adviseHugePages(void* data, size_t size);

// The physical memory available to new allocations, in bytes (what the system reports as
// available, counting reclaimable caches); 0 when it cannot be told.
uint64_t availablePhysicalMemory();

}  // namespace tsumugi
