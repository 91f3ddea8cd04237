#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tsumugi {
namespace {

// Blocks either side of the size where a block gets a mapping of its own: every byte can be
// written and read back, and a mapped block starts on a 2 MiB boundary (what lets the system back
// it with huge pages).
TEST(LargeBlocks, HoldTheirBytesAndMappedOnesAreAligned) {
  const size_t sizes[] = {0,
                          1,
                          4096,
                          kLargeBlockBytes - 1,
                          kLargeBlockBytes,
                          kLargeBlockBytes + 1,
                          5 * kLargeBlockBytes + 12345};
  for (size_t size : sizes) {
    LargeBytes block = allocateLargeBytes(size);
    ASSERT_NE(block, nullptr) << size;
    std::memset(block.get(), 0x5A, size);
    if (size) {
      EXPECT_EQ(block[0], 0x5A) << size;
      EXPECT_EQ(block[size - 1], 0x5A) << size;
    }
    if (size >= kLargeBlockBytes) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % (size_t{2} << 20), 0u) << size;
    }
  }
}

// A size no mapping can have is refused, not wrapped round to a small block.
TEST(LargeBlocks, ImpossibleSizesAreRefused) {
  for (size_t size : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - (size_t{2} << 20)}) {
    void* block = allocateLarge(size);
    EXPECT_EQ(block, nullptr) << size;
    releaseLarge(block, size);
  }
}

// A table that grows through the large-block sizes keeps its elements and gives every block back
// with the size it was asked for.
TEST(LargeBlocks, AllocatorBacksAGrowingTable) {
  std::vector<uint32_t, LargeAllocator<uint32_t>> table;
  for (uint32_t i = 0; i < 3 * kLargeBlockBytes / sizeof(uint32_t); ++i) table.push_back(i * 7);
  for (uint32_t i = 0; i < table.size(); i += 4099) ASSERT_EQ(table[i], i * 7);
  EXPECT_EQ(table.back(), static_cast<uint32_t>(table.size() - 1) * 7);
  table.clear();
  table.shrink_to_fit();
  EXPECT_EQ(table.capacity(), 0u);
}

}  // namespace
}  // namespace tsumugi
