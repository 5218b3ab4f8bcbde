/*
 * Checks the packet layer's wire format. PacketHeader is 36 bytes, written little-endian in field
 * order; the tests also cover its flag accessors, its 16-byte alignment when encrypted, its
 * printed forms and its parse errors. PayloadHeader is checked as an 8-byte Mask and Size pair.
 * SimplePacket is checked through MakeRequest, Marshall, Unmarshall and its printing, which never
 * shows payload bytes.
 */
#include "proto/packet/packet.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "util/fmt/value.h"

namespace proto::packet {
namespace packet_test {

// Values from 1 upward, so no byte is zero and, up to 255, no two bytes are equal.
std::vector<uint8_t> Sequence(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{1});
  return v;
}

PacketHeader SampleHeader() {
  // Make takes its arguments in wire order: DeviceID, Flag, SequenceNO, Index, TotalNo,
  // PayloadSize, Code, Command, Param1, Param2. Version is not an argument. Each value has
  // distinct bytes, so a swapped field or a wrong byte order shows up in the comparison.
  return PacketHeader::Make(0x01020304, 0x05, 0x0A0B, 1, 2, 5, 0x0100, Command::KX_CMD_GET_CONFIG, 0x11223344,
                            0x55667788);
}

TEST(PacketHeaderTest, WireBytesAreLittleEndianInFieldOrder) {
  const std::vector<uint8_t> want = {
      0x7B, 0x7B, 0x3C, 0x3C,  // StartCode
      0x00, 0x00, 0x00, 0x00,  // Checksum
      0x04, 0x03, 0x02, 0x01,  // DeviceID
      0x05,                    // Flag
      0x00,                    // Version
      0x0B, 0x0A,              // SequenceNO
      0x01, 0x00,              // Index
      0x02, 0x00,              // TotalNo
      0x05, 0x00, 0x00, 0x00,  // PayloadSize
      0x00, 0x01,              // Code
      0x01, 0x01,              // Command
      0x44, 0x33, 0x22, 0x11,  // Param1
      0x88, 0x77, 0x66, 0x55,  // Param2
  };
  const auto wire = SampleHeader().ToWire();
  EXPECT_EQ(std::vector<uint8_t>(wire.begin(), wire.end()), want);

  // Parsing the expected bytes must give back the same header, which checks both directions.
  absl::StatusOr<PacketHeader> parsed = PacketHeader::Parse(want);
  ASSERT_TRUE(parsed.ok()) << parsed.status();
  EXPECT_EQ(*parsed, SampleHeader());
}

TEST(PacketHeaderTest, FlagBits) {
  PacketHeader h = SampleHeader();  // Flag 0x05: encrypted, more fragments follow
  EXPECT_TRUE(h.IsEncrypted());
  EXPECT_TRUE(h.HasMorePacket());
  EXPECT_FALSE(h.IsResponse());
  EXPECT_FALSE(h.IsAck());
  // A response whose Code is 1 also counts as an ack. Clearing bit 0x01 drops encryption.
  h.Flag = kFlagResponse;
  h.Code = 1;
  EXPECT_TRUE(h.IsResponse());
  EXPECT_TRUE(h.IsAck());
  EXPECT_FALSE(h.IsEncrypted());
}

TEST(PacketHeaderTest, AlignedPayloadSize) {
  struct Case {
    uint8_t flag;
    uint32_t size;
    uint64_t want;
  };
  // Encrypted sizes round up to 16: 5 becomes 16, and 17 becomes 32. Clear sizes stay as they are.
  // The result is 64-bit, so 0xFFFFFFFF encrypted becomes 2^32 without wrapping to 0.
  for (const Case& c : std::vector<Case>{{0x00, 5, 5},
                                         {0x01, 5, 16},
                                         {0x01, 16, 16},
                                         {0x05, 17, 32},
                                         {0x01, 0, 0},
                                         {0x00, 0xFFFFFFFF, 0xFFFFFFFF},
                                         {0x01, 0xFFFFFFFF, 0x100000000}}) {
    PacketHeader h;
    h.Flag = c.flag;
    h.PayloadSize = c.size;
    EXPECT_EQ(h.AlignedPaylodaSize(), c.want) << int(c.flag) << " " << c.size;
  }
}

TEST(PacketHeaderTest, PrintsFieldsWithCommandName) {
  PacketHeader h = PacketHeader::Make(1234, 2, 7, 0, 1, 0, 0x0100, Command::KX_CMD_GET_CONFIG, 0, 3);
  // PlusV labels each field and V prints the values alone. StartCode 0x7B 0x7B 0x3C 0x3C prints in
  // decimal as 123 123 60 60, and Command prints by name.
  EXPECT_EQ(util::fmt::PlusV(h),
            "{StartCode:[123 123 60 60] Checksum:0 DeviceID:1234 Flag:2 Version:0 SequenceNO:7 Index:0 TotalNo:1 "
            "PayloadSize:0 Code:256 Command:KX_CMD_GET_CONFIG Param1:0 Param2:3}");
  EXPECT_EQ(util::fmt::V(h), "{[123 123 60 60] 0 1234 2 0 7 0 1 0 256 KX_CMD_GET_CONFIG 0 3}");
}

TEST(PacketHeaderTest, ParseOfShortDataFails) {
  // 35 bytes is one short of a header and gives "unexpected EOF". No bytes at all gives "EOF".
  EXPECT_EQ(PacketHeader::Parse(std::vector<uint8_t>(35)).status().message(), "unexpected EOF");
  EXPECT_EQ(PacketHeader::Parse({}).status().message(), "EOF");
}

TEST(PayloadHeaderTest, RoundTrip) {
  std::vector<uint8_t> out = {0xAA};
  // Mask and Size are 4 bytes each, little-endian. AppendTo keeps the leading 0xAA, and parsing
  // skips it. Seven bytes are too few.
  PayloadHeader{0x00000102, 0x30}.AppendTo(out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xAA, 0x02, 0x01, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00}));
  absl::StatusOr<PayloadHeader> parsed = PayloadHeader::Parse(std::span<const uint8_t>(out).subspan(1));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, (PayloadHeader{0x102, 0x30}));
  EXPECT_FALSE(PayloadHeader::Parse(std::vector<uint8_t>(7)).ok());
  // 0x102 prints as 258 and 0x30 as 48.
  EXPECT_EQ(util::fmt::PlusV(*parsed), "{Mask:258 Size:48}");
}

TEST(SimplePacketTest, MakeRequestAndMarshall) {
  SimplePacket p = SimplePacket::MakeRequest(77, Command::KX_CMD_SET_USER, 0, 1, 2, SharedBytes(Sequence(3)));
  EXPECT_EQ(p.Header.TotalNo, 1);
  EXPECT_EQ(p.Header.PayloadSize, 3u);
  EXPECT_EQ(p.Header.Flag, 0);
  p.SetSeqNO(9);
  p.SetDeviceID(78);

  // The leading 0xEE proves Marshall appends rather than overwriting. Each offset below adds 1 for
  // it.
  std::vector<uint8_t> buffer = {0xEE};  // Marshall appends
  ASSERT_TRUE(p.Marshall(buffer).ok());
  ASSERT_EQ(buffer.size(), 1 + kHeaderSize + 3);
  EXPECT_EQ(buffer[0], 0xEE);
  // SequenceNO sits at header offset 14 and DeviceID at 8, so SetSeqNO and SetDeviceID must reach
  // the wire.
  EXPECT_EQ(buffer[1 + 14], 9);  // SequenceNO
  EXPECT_EQ(buffer[1 + 8], 78);  // DeviceID
  EXPECT_EQ((std::vector<uint8_t>(buffer.end() - 3, buffer.end())), Sequence(3));

  SimplePacket back;
  ASSERT_TRUE(back.Unmarshall(std::span<const uint8_t>(buffer).subspan(1)).ok());
  EXPECT_EQ(back.Header, p.Header);
  EXPECT_EQ(std::vector<uint8_t>(back.DummyPayload.span().begin(), back.DummyPayload.span().end()), Sequence(3));
}

// With PayloadSize 0 the payload is empty however many bytes trail. With a non-zero PayloadSize,
// every trailing byte is taken, whether 988 or only 2.
TEST(SimplePacketTest, UnmarshallTakesEveryRemainingByteAsPayload) {
  struct Case {
    uint32_t payload_size;
    size_t trailing;
    size_t want_payload;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0}, {0, 20, 0}, {5, 988, 988}, {5, 2, 2}}) {
    PacketHeader h = PacketHeader::Make(1, 0, 0, 0, 1, c.payload_size, 0, Command::KX_CMD_UDP_DISCOVER, 0, 0);
    auto wire = h.ToWire();
    std::vector<uint8_t> datagram(wire.begin(), wire.end());
    datagram.resize(kHeaderSize + c.trailing, 0x5A);
    SimplePacket p;
    ASSERT_TRUE(p.Unmarshall(datagram).ok());
    EXPECT_EQ(p.Header, h);
    EXPECT_EQ(p.DummyPayload.size(), c.want_payload) << c.payload_size << " " << c.trailing;
  }
}

TEST(SimplePacketTest, UnmarshallOfShortBufferFails) {
  SimplePacket p;
  absl::Status s = p.Unmarshall(std::vector<uint8_t>(20));
  // 20 bytes fall short of the 36-byte header, and the parse error is wrapped with context.
  EXPECT_EQ(s.message(), "Cannot unmarshall the packet header: unexpected EOF");
}

TEST(SimplePacketTest, PrintingNeverShowsPayloadBytes) {
  SimplePacket p = SimplePacket::MakeRequest(1, Command::KX_CMD_HANDSHAKE, 0, 0, 0, SharedBytes({0xDE, 0xAD}));
  const std::string text = util::fmt::PlusV(p);
  EXPECT_NE(text.find("DummyPayload:<2 bytes>"), std::string::npos) << text;
  // Neither payload byte may appear in decimal, only the byte count.
  EXPECT_EQ(text.find("222"), std::string::npos) << text;  // 0xDE
}

}  // namespace packet_test
}  // namespace proto::packet
