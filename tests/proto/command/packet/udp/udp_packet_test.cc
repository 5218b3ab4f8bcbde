/*
 * Checks the UDP discovery codec. It decodes and re-encodes the 32-byte device-info record at
 * fixed offsets, and checks that Marshall makes a 1024-byte datagram with a 36-byte header and a
 * payload cut or zero-filled to 988 bytes. Unmarshall is shown reading any datagram, short or
 * oversized, as if it were zero-filled or cut to 1024 bytes, without failing. The text form names
 * the payload size and no payload byte.
 */
#include "proto/command/packet/udp/udp_packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/param/case_name.h"
#include "util/conv/record.h"

namespace proto::command::packet::udp {
namespace udp_packet_test {

// Writes the low `width` bytes of `value` little-endian at `offset`. It writes through indexes, so
// `b` must already hold offset+width bytes.
void Put(std::vector<uint8_t>& b, std::size_t offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Layout: DeviceID is 4 bytes at 0, DeviceType 2 bytes at 4, UseDhcp at 6 and ConnectionMode at 7.
// The address text fills 8 to 23, zero-padded. DevicePort is 2 bytes at 24, Rs485Mode is at 26,
// the flag byte is at 27 and ConnectedIP fills 28 to 31.
TEST(KXUdpDeviceInfoTest, DecodesTheStatedLayout) {
  std::vector<uint8_t> b(32, 0);
  Put(b, 0, 541234567, 4);
  Put(b, 4, 29, 2);
  Put(b, 6, 1, 1);
  Put(b, 7, 1, 1);
  std::string addr = "10.0.0.17";
  std::copy(addr.begin(), addr.end(), b.begin() + 8);
  Put(b, 24, 51211, 2);
  Put(b, 26, 3, 1);
  // 0x0E sets bits 1 to 3 and leaves bit 0 clear.
  Put(b, 27, 0x0E, 1);  // SSL enabled, dual ID, alphanumeric IDs; not SSL supported
  b[28] = 192, b[29] = 168, b[30] = 0, b[31] = 254;

  absl::StatusOr<KXUdpDeviceInfo> got = util::conv::FromBytes<KXUdpDeviceInfo>(b);
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_EQ(got->DeviceID, 541234567u);
  EXPECT_EQ(got->DeviceType, 29);
  EXPECT_EQ(got->UseDhcp, 1);
  EXPECT_EQ(got->ConnectionMode, config::data::ConnectionMode::DEVICE_TO_SERVER);
  EXPECT_EQ(got->DeviceAddr, "10.0.0.17");
  EXPECT_EQ(got->DevicePort, 51211);
  EXPECT_EQ(got->Rs485Mode, 3);
  EXPECT_FALSE(got->IsSSLSupported());
  EXPECT_TRUE(got->IsSSLEnabled());
  EXPECT_TRUE(got->IsDualIDSupported());
  EXPECT_TRUE(got->UseAlphanumericID());
  EXPECT_EQ(got->ConnectedIP, (std::array<uint8_t, 4>{192, 168, 0, 254}));
  // Re-encoding gives the same 32 bytes, including the zeros after the address text.
  EXPECT_EQ(util::conv::ToBytes(*got), b);
}

// The payload starts at byte 36, so {1, 2, 3} fills 36 to 38 and everything up to byte 1023 stays
// zero.
TEST(MarshallTest, AlwaysSendsTenTwentyFourBytes) {
  UDPPacket p;
  p.Header.Command = ::proto::packet::Command::KX_CMD_UDP_DISCOVER;
  p.Payload = {1, 2, 3};
  Datagram d = Marshall(p);
  EXPECT_EQ(d[26], 0x00);
  EXPECT_EQ(d[27], 0x10);
  EXPECT_EQ(d[36], 1);
  EXPECT_EQ(d[38], 3);
  EXPECT_EQ(d[39], 0);
  EXPECT_EQ(d[1023], 0);

  // Of 2000 bytes only 1024 - 36 = 988 are sent, so the last datagram byte, 1023, carries 0xAB.
  p.Payload.assign(2000, 0xAB);  // cut to the 988 payload bytes
  d = Marshall(p);
  EXPECT_EQ(d[1023], 0xAB);
}

// A datagram of datagram_size bytes whose header claims payload_size, and the payload length
// Unmarshall must return.
struct UnmarshallCase {
  std::string name;
  std::size_t datagram_size;
  uint32_t payload_size;   // header field
  std::size_t want_payload;
};

// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const UnmarshallCase& c, std::ostream* os) { *os << c.name; }

class UnmarshallTest : public testing::TestWithParam<UnmarshallCase> {};

// A header with DeviceID 77, then 0x5A filler up to datagram_size.
TEST_P(UnmarshallTest, ReadsTheDatagramAsIfZeroFilledToTenTwentyFour) {
  const UnmarshallCase& c = GetParam();
  ::proto::packet::PacketHeader h;
  h.DeviceID = 77;
  h.PayloadSize = c.payload_size;
  const auto wire = h.ToWire();
  std::vector<uint8_t> datagram(wire.begin(), wire.end());
  datagram.resize(c.datagram_size, 0x5A);

  UDPPacket p = Unmarshall(datagram);
  EXPECT_EQ(p.Header.DeviceID, 77u);
  ASSERT_EQ(p.Payload.size(), c.want_payload);
  if (c.want_payload > 0) {
    // Bytes that arrived after the header. For RecordOnly this is 68 - 36 = 32, so byte 31 is
    // filler and byte 32 is zero. For Oversized it is 988, which leaves no zero byte to check.
    std::size_t arrived = std::min(c.datagram_size, kDatagramSize) - ::proto::packet::kHeaderSize;
    EXPECT_EQ(p.Payload[arrived - 1], 0x5A);
    if (arrived < kPayloadSize) {
      EXPECT_EQ(p.Payload[arrived], 0);  // never arrived: zero
    }
  }
}

// Any nonzero PayloadSize yields the full 988-byte payload, whatever the header claims or the
// datagram holds. PayloadSize 0 yields none.
INSTANTIATE_TEST_SUITE_P(Datagrams, UnmarshallTest,
                         testing::Values(UnmarshallCase{"RecordOnly", 68, 32, kPayloadSize},
                                         UnmarshallCase{"NoPayloadSize", 1024, 0, 0},
                                         UnmarshallCase{"PayloadSizeLies", 100, 4, kPayloadSize},
                                         UnmarshallCase{"Oversized", 2000, 988, kPayloadSize}),
                         test_support::CaseName());

// Nine bytes are less than a header. Zero-filling puts 9,0,0,0 into the DeviceID at byte 8 and a
// PayloadSize of 0, hence the empty payload.
TEST(UnmarshallTest, ShortDatagramNeverFails) {
  std::vector<uint8_t> bytes = {'{', '{', '<', '<', 0, 0, 0, 0, 9};
  UDPPacket p = Unmarshall(bytes);
  EXPECT_EQ(p.Header.DeviceID, 9u);
  EXPECT_TRUE(p.Payload.empty());
}

// 's' is 115, so finding no "115" shows that no payload byte was printed.
TEST(FormatValueTest, PrintsHeaderButNoPayloadByte) {
  UDPPacket p;
  p.Payload = {'s', 'e', 'c', 'r', 'e', 't'};
  std::string text = util::fmt::PlusV(p);
  EXPECT_NE(text.find("Payload:6 bytes"), std::string::npos) << text;
  EXPECT_EQ(text.find("115"), std::string::npos) << text;  // 's'
}

}  // namespace udp_packet_test
}  // namespace proto::command::packet::udp
