// Memory hints for the few large blocks the engine fills in one go (a script's stored bytes and
// its text). Owns nothing; the blocks stay the caller's.
#pragma once

#include <cstddef>

namespace tsumugi {

// Asks the system to back [data, data + size) with huge pages where it can, so filling the block
// takes a few page faults instead of one per 4 KiB. A hint only: blocks under 2 MiB, or systems
// without transparent huge pages, are left as they are. Call before the block is first written.
void adviseHugePages(void* data, size_t size);

}  // namespace tsumugi
