// The configuration-block codec on golden bytes: write requests, the IP
// pair's reply walk and missing-block rule, and the field offsets that a
// connection-mode change writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "proto/command/config/common/block_pair.h"
#include "proto/command/config/common/common.h"
#include "proto/command/config/connection_mode.h"
#include "proto/command/config/data/ip_config.h"
#include "proto/command/config/ip/ip.h"
#include "proto/command/config/wlan/wlan.h"
#include "util/conv/bytes.h"
#include "util/conv/record.h"

namespace proto::command::config {
namespace config_codec_test {

using common::Bytes;
using common::CommandPair;
using common::ConfigBlocks;
using proto::packet::Command;
using proto::packet::PayloadHeader;

// Little-endian u32, the byte order the codec uses for header words.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// Copies the packet's payload bytes into a vector so they can be compared with EXPECT_EQ.
Bytes PayloadOf(const proto::packet::SimplePacket& p) {
  return Bytes(p.DummyPayload.span().begin(), p.DummyPayload.span().end());
}

// For both pairs, only the command differs. Param2 is the OR of the masks, 0x40 | 0x20000000 =
// 0x20000040. PayloadSize is 8 + 2 × (8 + 120) = 264, and the main header's size is 256, the
// payload minus its own 8 bytes.
TEST(SetConfigPacketTest, TwoBlocksGolden) {
  const Bytes card(120, 0xAB), seos(120, 0xCD);
  for (CommandPair pair : {CommandPair::kPlain, CommandPair::kEx}) {
    auto p = common::MakeSetConfigPacket(0x1234, {{0x40, 120}, {0x20000000, 120}}, {card, seos}, pair);
    ASSERT_TRUE(p.ok()) << p.status();
    const auto& h = p->Header;
    EXPECT_EQ(h.Command, pair == CommandPair::kEx ? Command::KX_CMD_SET_CONFIG_EX : Command::KX_CMD_SET_CONFIG);
    EXPECT_EQ(h.DeviceID, 0x1234u);
    EXPECT_EQ(h.Flag, 0);
    EXPECT_EQ(h.Index, 0);
    EXPECT_EQ(h.TotalNo, 1);
    EXPECT_EQ(h.Code, 0);
    EXPECT_EQ(h.Param1, 0u);
    EXPECT_EQ(h.Param2, 0x20000040u);
    EXPECT_EQ(h.PayloadSize, 264u);
    EXPECT_EQ(PayloadOf(*p), Cat({Le32(0x20000040), Le32(256), Le32(0x40), Le32(120), card, Le32(0x20000000),
                                  Le32(120), seos}));
  }
}

// With no blocks, the payload is a main header with mask 0 and size 0, 8 zero bytes.
TEST(SetConfigPacketTest, NoBlockIsTheMainHeaderAlone) {
  auto p = common::MakeSetConfigPacket(7, {}, {}, CommandPair::kPlain);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->Header.Param2, 0u);
  EXPECT_EQ(p->Header.PayloadSize, 8u);
  EXPECT_EQ(PayloadOf(*p), Bytes(8, 0));
}

// A header whose size does not match its data, or a header count that does not match the data
// count, fails before any packet is built.
TEST(SetConfigPacketTest, DataThatIsNotItsSizeSendsNothing) {
  auto p = common::MakeSetConfigPacket(7, {{0x40, 120}}, {Bytes(119, 0)}, CommandPair::kPlain);
  EXPECT_EQ(p.status().message(), "Invalid config data for 0x40: 120 != 119");
  p = common::MakeSetConfigPacket(7, {{0x40, 120}}, {}, CommandPair::kPlain);
  EXPECT_EQ(p.status().message(), "Invalid config data: 1 headers, 0 data");
}

TEST(IPBlocksTest, WriteIsBothBlocksInOrder) {
  data::KXIPConfig config;
  config.ConnectionMode = data::ConnectionMode::DEVICE_TO_SERVER;
  config.ServerAddr = "10.0.0.2";
  config.ServerPort = 51212;
  data::KXIPConfigExt ext;
  ext.ServerURL = "gw.example";
  // The block pair yields headers and data in pair order: the IP config first (mask 0x4, 108
  // bytes), then the extension (0x00400000, 304 bytes).
  auto [headers, blocks] = common::MakeBlockPairData(ip::kIPBlocks, &config, &ext);
  auto p = common::MakeSetConfigPacket(9, headers, blocks, CommandPair::kPlain);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->Header.Param2, 0x00400004u);
  // 436 = 8 + (8 + 108) + (8 + 304); the main header's size, 428, leaves out its own 8 bytes.
  EXPECT_EQ(p->Header.PayloadSize, 436u);
  Bytes config_bytes(108, 0), ext_bytes(304, 0);
  config_bytes[0] = 1;
  std::string addr = "10.0.0.2";
  std::copy(addr.begin(), addr.end(), config_bytes.begin() + 52);
  // DEVICE_TO_SERVER encodes as 1 at offset 0; ServerPort is a little-endian u16 at offset 70.
  config_bytes[70] = 51212 & 0xFF, config_bytes[71] = 51212 >> 8;
  std::string url = "gw.example";
  std::copy(url.begin(), url.end(), ext_bytes.begin() + 16);
  EXPECT_EQ(PayloadOf(*p), Cat({Le32(0x00400004), Le32(428), Le32(0x4), Le32(108), config_bytes, Le32(0x00400000),
                                Le32(304), ext_bytes}));
}

// Sets each header's Size to its data length; the vector is taken by value so the bytes can be
// moved out.
ConfigBlocks Blocks(std::vector<std::pair<uint32_t, Bytes>> blocks) {
  ConfigBlocks out;
  for (auto& [mask, bytes] : blocks) {
    out.headers.push_back({mask, static_cast<uint32_t>(bytes.size())});
    out.data.push_back(std::move(bytes));
  }
  return out;
}

TEST(IPBlocksTest, ReplyWalk) {
  data::KXIPConfig config;
  config.IPAddr = "10.1.1.5";
  data::KXIPConfigExt ext;
  ext.DNSAddr = "8.8.8.8";
  const Bytes c = util::conv::ToBytes(config), e = util::conv::ToBytes(ext);
  Bytes long_c = c;
  long_c.resize(120, 0xEE);
  data::KXIPConfig later = config;
  later.IPAddr = "10.1.1.6";

  // Block order does not matter, and a 120-byte config block decodes from its first 108 bytes,
  // ignoring the extra.
  auto got = ip::ParseIPConfig(Blocks({{0x00400000, e}, {0x4, long_c}}));
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_EQ(got->config, config);
  EXPECT_EQ(got->ext, ext);
  // When a mask repeats, the later block replaces the earlier one.
  got = ip::ParseIPConfig(Blocks({{0x4, c}, {0x00400000, e}, {0x4, util::conv::ToBytes(later)}}));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->config.IPAddr, "10.1.1.6");  // the later block counts

  struct Case {
    ConfigBlocks blocks;
    std::string text;
  };
  // The two words in "Incomplete IP config" report whether the config and ext blocks were found.
  // An unknown mask fails wherever it appears, a short block gives "unexpected EOF", and an empty
  // block gives "EOF".
  const Case cases[] = {
      {Blocks({{0x4, c}}), "Incomplete IP config: true false"},
      {Blocks({{0x00400000, e}}), "Incomplete IP config: false true"},
      {Blocks({{0x10, Bytes(132, 0)}, {0x4, c}, {0x00400000, e}}), "Cannot parse IP config: Invalid ip config mask: 0x10"},
      {Blocks({{0x4, c}, {0x00400000, e}, {0x10, Bytes(132, 0)}}), "Cannot parse IP config: Invalid ip config mask: 0x10"},
      {Blocks({{0x4, Bytes(100, 0)}, {0x00400000, e}}), "Cannot parse IP config: unexpected EOF"},
      {Blocks({{0x4, {}}, {0x00400000, e}}), "Cannot parse IP config: EOF"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ip::ParseIPConfig(k.blocks).status().message(), k.text);
  }
}

TEST(IPBlocksTest, LastBlockDataKeepsTheBytesAsSent) {
  ConfigBlocks blocks = Blocks({{0x4, Bytes(108, 1)}, {0x00400000, Bytes(304, 2)}, {0x4, Bytes(120, 3)}});
  // Returns the last 0x4 block, cut to the requested 108 bytes of the 120 sent; a mask not present
  // gives an empty span.
  auto got = common::LastBlockData(blocks, 0x4, 108);
  EXPECT_EQ(Bytes(got.begin(), got.end()), Bytes(108, 3));
  EXPECT_TRUE(common::LastBlockData(blocks, 0x10, 132).empty());
}

TEST(BlockRowsTest, HeadersAndSpans) {
  EXPECT_EQ(wlan::kWLANBlock.Header(), (PayloadHeader{0x10, 132}));
  EXPECT_EQ(ip::kIPBlocks.Mask(), 0x00400004u);
  EXPECT_EQ(ip::kIPBlocks.first.Header(), (PayloadHeader{0x4, 108}));
  EXPECT_EQ(ip::kIPBlocks.second.Header(), (PayloadHeader{0x00400000, 304}));
  // An unknown field name gives a span of width 0 rather than an error.
  EXPECT_EQ(util::conv::FieldSpanOf<data::KXIPConfig>("NoSuchField").width, 0u);
}

}  // namespace config_codec_test
}  // namespace proto::command::config
