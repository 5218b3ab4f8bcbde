/*
 * Checks GetConfigData, the parser for a configuration payload, on hand-built payloads, along with
 * the factory record's byte layout and how the RS485 parser picks a record by block mask. Payload
 * builds a payload from Block entries: a main header holding the OR of the masks and the total
 * size, then each block's own header and bytes. Failures are matched by exact message, so those
 * strings are part of the behaviour under test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "proto/command/config/common/common.h"
#include "proto/command/config/data/factory.h"
#include "proto/command/config/data/rs485.h"
#include "proto/command/config/rs485/rs485.h"
#include "util/conv/bytes.h"

namespace proto::command::config {
namespace config_block_test {

using common::ConfigBlocks;
using common::GetConfigData;

// A configuration payload: the main header, then each {mask, size, data};
// `declared` overrides a block's Size when non-zero.
struct Block {
  uint32_t mask;
  std::vector<uint8_t> data;
  // Zero means the block's header gives its real data length; any other value lets a test declare
  // a size that the data does not match.
  uint32_t declared = 0;
};
std::vector<uint8_t> Payload(const std::vector<Block>& blocks) {
  std::vector<uint8_t> out;
  util::conv::Writer w(out);
  uint32_t mask = 0, size = 0;
  for (const auto& b : blocks) {
    mask |= b.mask;
    // Each block adds 8 header bytes (a u32 mask and a u32 size) to the main header's size.
    // Example: one 4-byte block gives size 12.
    size += static_cast<uint32_t>(b.data.size()) + 8;
  }
  w.U32(mask);
  w.U32(size);
  for (const auto& b : blocks) {
    w.U32(b.mask);
    w.U32(b.declared ? b.declared : static_cast<uint32_t>(b.data.size()));
    w.Bytes(b.data);
  }
  return out;
}

TEST(GetConfigDataTest, Failures) {
  struct Case {
    std::vector<uint8_t> payload;
    std::string text;
  };
  // A complete block followed by 3 stray bytes, too few for the next 8-byte sub header.
  std::vector<uint8_t> stray = Payload({{0x2, {1, 2, 3, 4}}});
  stray.insert(stray.end(), {9, 9, 9});
  const Case cases[] = {
      {{}, "Invalid main header: EOF"},
      {{1, 2, 3}, "Invalid main header: unexpected EOF"},
      {Payload({}), "No data for config"},
      {Payload({{0x1, {}}}), "No data for config"},  // first block Size 0
      {stray, "Invalid sub header: unexpected EOF"},
  };
  // The messages tell no bytes at all ("EOF") apart from a partial read ("unexpected EOF").
  for (const Case& c : cases) {
    absl::StatusOr<ConfigBlocks> got = GetConfigData(c.payload);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.status().message(), c.text);
  }
}

TEST(GetConfigDataTest, BlocksUntilAZeroSizeAndShortLastBlock) {
  // Parsing stops at the first block whose Size is 0, so the 0x8 block after it is ignored and
  // only the first block is kept.
  absl::StatusOr<ConfigBlocks> got =
      GetConfigData(Payload({{0x2, {1, 2}}, {0x4, {}}, {0x8, {7, 7, 7}}}));
  ASSERT_TRUE(got.ok()) << got.status();
  ASSERT_EQ(got->headers.size(), 1u);
  EXPECT_EQ(got->data[0], (std::vector<uint8_t>{1, 2}));

  // A block that declares 6180 bytes but carries 100 is accepted: the header keeps the declared
  // size and the data holds only the bytes present.
  got = GetConfigData(Payload({{0x200, std::vector<uint8_t>(100, 5), 6180}}));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->headers[0].Size, 6180u);
  EXPECT_EQ(got->data[0].size(), 100u);
}

TEST(FactoryBlockTest, DecodesTheStatedLayout) {
  std::vector<uint8_t> b(188, 0);
  b[0] = 0x39;  // DeviceID
  // MACAddr starts at offset 4, so b[5] is MACAddr[1].
  b[4] = 0x00, b[5] = 0x1A, b[9] = 0x5E;
  std::string model = "Model-X";
  std::copy(model.begin(), model.end(), b.begin() + 12);
  b[56] = 1, b[57] = 5, b[58] = 2;  // FirmwareVer
  std::string rev = "r123";
  std::copy(rev.begin(), rev.end(), b.begin() + 124);
  auto got = util::conv::FromBytes<data::KXFactoryConfig>(b);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->DeviceID, 0x39u);
  EXPECT_EQ(got->MACAddr[1], 0x1A);
  EXPECT_EQ(got->ModelName, "Model-X");
  EXPECT_EQ(got->FirmwareVer, (data::Version{1, 5, 2}));
  EXPECT_EQ(got->FirmwareRev, "r123");
  // 188 bytes is the full record; one byte fewer fails to decode.
  EXPECT_FALSE(util::conv::FromBytes<data::KXFactoryConfig>(std::span(b).first(187)).ok());
}

TEST(RS485BlockTest, OffsetsAndPickByMask) {
  data::KXRS485Config legacy;
  legacy.NumOfChannels = 2;
  legacy.Channels[1].SlaveDevices[0].DeviceID = 0xAABBCCDD;
  std::vector<uint8_t> bytes = util::conv::ToBytes(legacy);
  // Little-endian, so the lowest byte 0xDD of channel 1's first slave ID lands at offset 308.
  EXPECT_EQ(bytes[308], 0xDD);  // channel 1's first slave

  data::KXRS485ConfigEx ex;
  ex.Channels[1].BaudRate = 0x11223344;
  std::vector<uint8_t> ex_bytes = util::conv::ToBytes(ex);
  EXPECT_EQ(ex_bytes[436], 0x44);  // channel entry 1

  // With only the Ex mask present, the legacy record stays empty and config_ex is filled. A
  // foreign mask is reported in hex, and a legacy block shorter than its record gives "unexpected
  // EOF".
  ConfigBlocks only_ex{{{data::kRS485ConfigExMask, 3180}}, {ex_bytes}};
  auto got = rs485::ParseRS485Config(only_ex);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->config.has_value());
  EXPECT_EQ(got->config_ex->Channels[1].BaudRate, 0x11223344u);

  ConfigBlocks foreign{{{0x20, 4}}, {{0, 0, 0, 0}}};
  EXPECT_EQ(rs485::ParseRS485Config(foreign).status().message(),
            "Cannot parse RS485 config: Invalid rs485 config mask: 0x20");
  ConfigBlocks short_block{{{data::kRS485ConfigMask, 1092}}, {{1, 2}}};
  EXPECT_EQ(rs485::ParseRS485Config(short_block).status().message(), "Cannot parse RS485 config: unexpected EOF");
}

}  // namespace config_block_test
}  // namespace proto::command::config
