/*
 * Checks the bytes that the three UDP request builders produce once marshalled. The 36-byte header
 * is read field by field at fixed little-endian offsets. The tests also cover the zero padding
 * after the search and get requests, and where the set request places its two config blocks. A
 * parameter table covers the header fields that differ per request; the other header fields must
 * hold the same values in all three.
 */
#include "proto/command/udp/udp_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "support/param/case_name.h"
#include "util/conv/record.h"

namespace proto::command::udp {
namespace udp_request_test {

using packet::udp::Datagram;
using packet::udp::Marshall;

// Assembles little-endian values. The top byte is widened to uint32_t before the 24-bit shift so
// bytes of 0x80 and above do not land in an int's sign bit.
uint32_t U32(const Datagram& d, std::size_t offset) {
  return d[offset] | d[offset + 1] << 8 | d[offset + 2] << 16 | static_cast<uint32_t>(d[offset + 3]) << 24;
}
uint16_t U16(const Datagram& d, std::size_t offset) { return static_cast<uint16_t>(d[offset] | d[offset + 1] << 8); }

struct RequestCase {
  const char* name;
  packet::udp::UDPPacket packet;
  uint32_t device_id;
  uint32_t payload_size;
  uint16_t command;
  uint32_t param2;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestHeaderTest : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestHeaderTest, HeaderMatchesTheRequestTable) {
  const RequestCase& c = GetParam();
  Datagram d = Marshall(c.packet);
  // Every request starts with the four bytes '{', '{', '<', '<'.
  EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 4), (std::vector<uint8_t>{'{', '{', '<', '<'}));
  EXPECT_EQ(U32(d, 4), 0u);        // Checksum
  EXPECT_EQ(U32(d, 8), c.device_id);
  EXPECT_EQ(d[12], 0);             // Flag
  EXPECT_EQ(d[13], 0);             // Version
  EXPECT_EQ(U16(d, 14), 0);        // SequenceNO
  EXPECT_EQ(U16(d, 16), 0);        // Index
  EXPECT_EQ(U16(d, 18), 1);        // TotalNo
  EXPECT_EQ(U32(d, 20), c.payload_size);
  EXPECT_EQ(U16(d, 24), 0);        // Code
  EXPECT_EQ(U16(d, 26), c.command);
  EXPECT_EQ(U32(d, 28), 0u);       // Param1
  EXPECT_EQ(U32(d, 32), c.param2);
}

// Only the set request carries a payload, 436 bytes; the search request has device ID 0 and param2
// 0.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestHeaderTest,
    testing::Values(RequestCase{"Search", makeSearchDeviceReqPacket(), 0, 0, 0x1000, 0},
                    RequestCase{"Get", makeGetIPConfigReqPacket(1234), 1234, 0, 0x1001, 0x400004},
                    RequestCase{"Set", makeSetIPConfigReqPacket(1234, {}, {}), 1234, 436, 0x1002, 0x400004}),
    test_support::CaseName());

TEST(RequestPayloadTest, SearchAndGetCarryZeroPayload) {
  for (const auto& packet : {makeSearchDeviceReqPacket(), makeGetIPConfigReqPacket(7)}) {
    Datagram d = Marshall(packet);
    // Everything after the 36-byte header is zero for these two requests.
    EXPECT_TRUE(std::all_of(d.begin() + 36, d.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(RequestPayloadTest, SetCarriesBothBlocksAtTheStatedOffsets) {
  config::data::KXIPConfig ip;
  ip.ConnectionMode = config::data::ConnectionMode::DEVICE_TO_SERVER;
  ip.IPAddr = "10.1.2.3";
  config::data::KXIPConfigExt ext;
  ext.DNSAddr = "10.1.2.254";
  Datagram d = Marshall(makeSetIPConfigReqPacket(99, ip, ext));
  const std::size_t p = 36;  // payload start
  // The IP block opens with two header pairs. The first gives 428, the bytes from p+8 to the end
  // of the 436-byte payload; the second gives 0x4 and the record size 108.
  EXPECT_EQ(U32(d, p + 0), 0x400004u);
  EXPECT_EQ(U32(d, p + 4), 428u);
  EXPECT_EQ(U32(d, p + 8), 0x4u);
  EXPECT_EQ(U32(d, p + 12), 108u);
  std::vector<uint8_t> ip_bytes = util::conv::ToBytes(ip);
  EXPECT_TRUE(std::equal(ip_bytes.begin(), ip_bytes.end(), d.begin() + p + 16));
  // The extended block starts at 16 + 108 = 124 with one header pair, so its 304-byte record runs
  // from 132 to 436.
  EXPECT_EQ(U32(d, p + 124), 0x400000u);
  EXPECT_EQ(U32(d, p + 128), 304u);
  std::vector<uint8_t> ext_bytes = util::conv::ToBytes(ext);
  EXPECT_TRUE(std::equal(ext_bytes.begin(), ext_bytes.end(), d.begin() + p + 132));
  // Past the 436 payload bytes the datagram is zero-padded.
  EXPECT_TRUE(std::all_of(d.begin() + p + 436, d.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace udp_request_test
}  // namespace proto::command::udp
