#include "proto/packet/shared_bytes.h"

#include <gtest/gtest.h>

namespace proto::packet {
namespace packet_shared_bytes_test {

TEST(SharedBytesTest, SlicesShareAndClamp) {
  SharedBytes all({1, 2, 3, 4, 5});
  SharedBytes mid = all.Slice(1, 3);
  EXPECT_TRUE(mid.SharesBufferWith(all));
  EXPECT_EQ(mid.size(), 3u);
  EXPECT_EQ(mid[0], 2);
  EXPECT_EQ(all.Slice(4, 100).size(), 1u);
  EXPECT_TRUE(all.Slice(9, 1).empty());
  EXPECT_EQ(mid.Slice(2, 5)[0], 4);
}

TEST(SharedBytesTest, MutableNeverChangesBytesSeenElsewhere) {
  SharedBytes all({1, 2, 3, 4});
  SharedBytes copy = all;
  copy.Mutable()[0] = 9;  // shared: copied first
  EXPECT_EQ(all[0], 1);
  EXPECT_EQ(copy[0], 9);
  EXPECT_FALSE(copy.SharesBufferWith(all));

  SharedBytes window = all.Slice(1, 2);
  window.Mutable()[0] = 7;  // a window of a larger buffer: copied first
  EXPECT_EQ(all[1], 2);
  EXPECT_EQ(window[0], 7);

  SharedBytes alone({5, 6});
  const uint8_t* before = alone.data();
  alone.Mutable()[1] = 8;  // sole owner of the whole buffer: no copy
  EXPECT_EQ(alone.data(), before);
  EXPECT_EQ(alone[1], 8);
}

}  // namespace packet_shared_bytes_test
}  // namespace proto::packet
