/*
 * Tests a pool that hands out fixed-size, aligned slots carved from shared blocks. One test takes
 * 5000 slots of 168 bytes, checks 8-byte alignment and that no two are the same, bounds the block
 * count, then gives every slot back and expects the same addresses again with no new block. The
 * other has four threads take and give slots at the same time.
 */
#include "util/mem/slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace util::mem {
namespace mem_slots_test {

// Slots are aligned, distinct, packed into few blocks, and reused once given
// back instead of taking more memory.
TEST(SlotPoolTest, PacksSlotsIntoBlocksAndReusesThem) {
  constexpr size_t kSize = 168;
  constexpr size_t kCount = 5000;
  SlotPool pool(kSize, 8);
  std::vector<void*> slots;
  for (size_t i = 0; i < kCount; ++i) {
    slots.push_back(pool.Take());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(slots.back()) % 8, 0u);
  }
  EXPECT_EQ(std::set<void*>(slots.begin(), slots.end()).size(), kCount);
  const size_t blocks = pool.blocks();
  // 5000 slots of 168 bytes are 840000 bytes; the bound is the blocks those bytes fill exactly,
  // plus one for a partly filled last block.
  EXPECT_LE(blocks, kCount * kSize / SlotPool::kBlockSize + 1) << "slots not packed";
  for (void* slot : slots) {
    pool.Give(slot);
  }
  std::set<void*> again;
  for (size_t i = 0; i < kCount; ++i) {
    again.insert(pool.Take());
  }
  EXPECT_EQ(again, std::set<void*>(slots.begin(), slots.end()));
  EXPECT_EQ(pool.blocks(), blocks);
}

TEST(SlotPoolTest, ThreadsTakeAndGiveAtOnce) {
  SlotPool pool(40, 16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool] {
      for (int round = 0; round < 200; ++round) {
        std::vector<void*> mine;
        for (int i = 0; i < 50; ++i) {
          mine.push_back(pool.Take());
          // Byte 39 is the last of a 40-byte slot, so the write checks that the whole slot is
          // usable.
          static_cast<char*>(mine.back())[39] = 1;
        }
        for (void* slot : mine) {
          pool.Give(slot);
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // Four threads hold at most 200 slots at any moment; the test expects given-back slots to be
  // reused across rounds so that one block serves them all.
  EXPECT_LE(pool.blocks(), 1u);
}

}  // namespace mem_slots_test
}  // namespace util::mem
