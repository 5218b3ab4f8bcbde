/*
 * Checks SimplePacket::Divide for each pair of maximum packet size and payload length. The result
 * is either one packet whose header equals the input's and whose payload is the same buffer, or
 * fragments of the listed sizes. Every fragment copies the original header apart from Index,
 * PayloadSize and the more-packet flag. The fragments' payloads are consecutive windows into the
 * one shared buffer, never copies.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <vector>

#include "proto/packet/packet.h"
#include "support/param/case_name.h"

namespace proto::packet {
namespace packet_divide_test {

struct DivideCase {
  const char* name;
  int64_t max_packet_size;
  size_t payload;
  // Expected PayloadSize of each fragment, in order.
  std::vector<uint32_t> fragments;  // empty: the packet itself, undivided
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const DivideCase& c, std::ostream* os) { *os << c.name; }

class DivideTest : public testing::TestWithParam<DivideCase> {};

TEST_P(DivideTest, SplitsIntoAlignedWindowsOfThePayload) {
  const DivideCase& c = GetParam();
  std::vector<uint8_t> bytes(c.payload);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  SimplePacket packet =
      SimplePacket::MakeRequest(42, Command::KX_CMD_SET_USER, 1, 0xA1, 0xB2, SharedBytes(std::move(bytes)));
  // TotalNo 0 and sequence number 300 must reach every fragment unchanged. Divide does not fill in
  // TotalNo.
  packet.Header.TotalNo = 0;
  packet.Header.Flag = kFlagMorePacket;  // a stale bit is cleared on the last fragment
  packet.SetSeqNO(300);

  std::vector<SimplePacket> out = packet.Divide(c.max_packet_size);
  // An undivided packet keeps even the stale more-packet flag, because its whole header must equal
  // the input's.
  if (c.fragments.empty()) {
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Header, packet.Header);
    EXPECT_EQ(out[0].DummyPayload.size(), c.payload);
    // An empty payload has no buffer to share.
    if (c.payload != 0) {
      EXPECT_TRUE(out[0].DummyPayload.SharesBufferWith(packet.DummyPayload));
    }
    return;
  }
  ASSERT_EQ(out.size(), c.fragments.size());
  size_t offset = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const PacketHeader& h = out[i].Header;
    SCOPED_TRACE(i);
    EXPECT_EQ(h.Index, i);
    EXPECT_EQ(h.PayloadSize, c.fragments[i]);
    // The more-packet flag is set on every fragment but the last.
    EXPECT_EQ(h.HasMorePacket(), i + 1 < out.size());
    EXPECT_EQ(h.DeviceID, 42u);
    EXPECT_EQ(h.SequenceNO, 300);
    EXPECT_EQ(h.TotalNo, 0);
    EXPECT_EQ(h.Code, 1);
    EXPECT_EQ(h.Command, Command::KX_CMD_SET_USER);
    EXPECT_EQ(h.Param1, 0xA1u);
    EXPECT_EQ(h.Param2, 0xB2u);
    ASSERT_EQ(out[i].DummyPayload.size(), c.fragments[i]);
    EXPECT_TRUE(out[i].DummyPayload.SharesBufferWith(packet.DummyPayload));
    // Fragment i must start exactly at the running offset into the original bytes.
    EXPECT_EQ(out[i].DummyPayload.data(), packet.DummyPayload.data() + offset);
    offset += c.fragments[i];
  }
  EXPECT_EQ(offset, c.payload);
}

// The header is 36 bytes. With max 100, room is 64, so 64 bytes fit undivided and 65 splits 64+1.
// With max 1024, room is 988, so 988 fits undivided. Fragments are cut to a multiple of 16, 976,
// giving 976+13 for 989 and 976+976+48 for 2000. Max 52 leaves 16. Zero means no limit, and
// unusable maximums leave the packet whole.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DivideTest,
    testing::Values(DivideCase{"Max0", 0, 5000, {}}, DivideCase{"Max100Fits", 100, 64, {}},
                    DivideCase{"Max100OneMore", 100, 65, {64, 1}}, DivideCase{"Max100Payload100", 100, 100, {64, 36}},
                    DivideCase{"Max100Payload128", 100, 128, {64, 64}}, DivideCase{"Max1024Fits", 1024, 988, {}},
                    DivideCase{"Max1024OneMore", 1024, 989, {976, 13}},
                    DivideCase{"Max1024Payload2000", 1024, 2000, {976, 976, 48}}, DivideCase{"Max52", 52, 17, {16, 1}},
                    DivideCase{"Max52Empty", 52, 0, {}}, DivideCase{"Max36Empty", 36, 0, {}},
                    DivideCase{"Max51Unusable", 51, 100, {}}, DivideCase{"Max1Unusable", 1, 100, {}},
                    DivideCase{"NegativeUnusable", -5, 100, {}}, DivideCase{"Max4GiB", 0xFFFFFFFFLL, 5000, {}}),
    test_support::CaseName());

// The shown cases: negatives and 1 through 51 are unusable, since 36 + 16 = 52. Zero and 52 or
// more are accepted.
TEST(DivideTest, UnusableMaximumsAreFlagged) {
  for (int64_t max : {1, 35, 36, 51, -1}) {
    EXPECT_TRUE(IsUnusableMaxPacketSize(max)) << max;
  }
  for (int64_t max : {0, 52, 100, 1024}) {
    EXPECT_FALSE(IsUnusableMaxPacketSize(max)) << max;
  }
}

}  // namespace packet_divide_test
}  // namespace proto::packet
