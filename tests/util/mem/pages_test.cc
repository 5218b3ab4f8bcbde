// Handing a large block's pages back before it is freed: the process's
// resident memory drops by the block's size at once, the allocator's links
// at its start stay intact, and small blocks are left alone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/proc/proc_status.h"
#include "util/mem/pages.h"

namespace util::mem {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

TEST(ReleasePagesTest, ALargeBlockLeavesResidentMemoryAtOnce) {
  constexpr size_t kSize = 24 * kMiB;
  auto* block = static_cast<char*>(std::malloc(kSize));
  ASSERT_NE(block, nullptr);
  std::memset(block, 'x', kSize);
  const size_t before = test_support::ResidentBytes(0);
  ReleasePages(block, kSize);
  const size_t after = test_support::ResidentBytes(0);
  EXPECT_GE(before, after + kSize - kMiB) << before << " before, " << after << " after";
  // What the allocator writes into a freed block stays; the rest reads as
  // zero, and the block is still the caller's to write and free.
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(block[i], 'x') << i;
  }
  EXPECT_EQ(block[kSize / 2], '\0');
  block[kSize / 2] = 'y';
  std::free(block);
}

TEST(ReleasePagesTest, BlocksBelowTheThresholdAreLeftAlone) {
  std::string small(kReleaseFrom - 1, 'x');
  ReleasePages(small.data(), small.size());
  EXPECT_EQ(small, std::string(kReleaseFrom - 1, 'x'));
  ReleasePages(nullptr, 8 * kMiB);  // nothing to do
}

TEST(FreeStringTest, EmptiesTheStringAndItsCapacity) {
  for (const size_t size : {size_t{100}, 4 * kMiB}) {
    std::string s(size, 'x');
    FreeString(s);
    EXPECT_TRUE(s.empty()) << size;
    EXPECT_LT(s.capacity(), 100u) << size;
  }
}

}  // namespace
}  // namespace util::mem
