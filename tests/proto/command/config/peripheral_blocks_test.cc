// The display, input, VoIP, RTSP and thermal records and blocks: layouts,
// read-back of every byte, the thermal pair's missing-block rule, and the
// input block's writes over a simulated device.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "proto/command/config/data/display.h"
#include "proto/command/config/data/input.h"
#include "proto/command/config/data/thermal.h"
#include "proto/command/config/data/voip.h"
#include "proto/command/config/input/input.h"
#include "proto/command/config/thermal/thermal.h"
#include "proto/config/config.h"
#include "support/connect/connect_graph.h"
#include "util/conv/record.h"

namespace proto::command::config {
namespace config_peripheral_blocks_test {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Records without text fields: random bytes read and written back unchanged
// wherever the record keeps them.
template <typename T>
class RawRecordTest : public testing::Test {};
using RawRecords = testing::Types<data::KXInputConfig, data::KXThermalCameraConfig>;
// The round-trip test runs once for the input record and once for the thermal-camera record.
TYPED_TEST_SUITE(RawRecordTest, RawRecords);

TYPED_TEST(RawRecordTest, EveryByteReadIsWrittenBack) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  Bytes wire(util::conv::WireSize<TypeParam>());
  for (auto& b : wire) b = static_cast<uint8_t>(rng());
  auto record = util::conv::FromBytes<TypeParam>(wire);
  ASSERT_TRUE(record.ok());
  // Compares decoded with re-decoded, not with the random input, so bytes the record does not keep
  // cannot fail the test.
  auto again = util::conv::FromBytes<TypeParam>(util::conv::ToBytes(*record));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *record);
}

// Language is a little-endian u32 at bytes 0..3, so setting byte 3 to 1 turns 2 into 0x01000002.
// Volume is at byte 5 and Theme at byte 6 of the 76-byte record.
TEST(PeripheralRecordsTest, DisplayLanguageIsFourBytesAndVolumePrecedesTheme) {
  Bytes wire(76, 0);
  wire[0] = 2;
  wire[5] = 50;
  wire[6] = 3;
  auto rec = util::conv::FromBytes<data::KXDisplayConfig>(wire);
  ASSERT_TRUE(rec.ok());
  EXPECT_EQ(rec->Language, 2u);
  EXPECT_EQ(rec->Volume, 50);
  EXPECT_EQ(rec->Theme, 3);
  wire[3] = 1;
  EXPECT_EQ(util::conv::FromBytes<data::KXDisplayConfig>(wire)->Language, 0x01000002u);
}

// OffInput is a pair of little-endian u16 values at 72..75, 20 bytes after element 2's start at
// 52.
TEST(PeripheralRecordsTest, SupervisedInputElementTwoStartsAt52WithItsOffRangeAt72) {
  data::KXInputConfig rec;
  rec.NumInputs = 4;
  rec.NumSupervisedInputs = 3;
  rec.SupervisedInputs[2].PortIndex = 0xAA;
  rec.SupervisedInputs[2].Config.OffInput = {0x1234, 0x5678};
  Bytes wire = util::conv::ToBytes(rec);
  ASSERT_EQ(wire.size(), 196u);
  EXPECT_EQ(wire[0], 4);
  EXPECT_EQ(wire[1], 3);
  EXPECT_EQ(wire[52], 0xAA);
  EXPECT_EQ(wire[72], 0x34);
  EXPECT_EQ(wire[73], 0x12);
  EXPECT_EQ(wire[74], 0x78);
  EXPECT_EQ(wire[75], 0x56);
  // 2 count bytes + the PortIndex byte + 4 OffInput bytes = 7, so no other member writes a
  // non-zero byte by default.
  EXPECT_EQ(std::count_if(wire.begin(), wire.end(), [](uint8_t b) { return b != 0; }), 7);
}

TEST(PeripheralRecordsTest, SecretsNeverPrint) {
  data::KXVoipConfigExt ex;
  ex.UserPW = "pw-one";
  ex.AuthorizationCode = "code-two";
  data::KXVoipConfig legacy;
  legacy.UserPW = "pw-three";
  data::KXRtspConfig rtsp;
  rtsp.Password = "pw-four";
  const std::string all =
      util::fmt::PlusV(ex) + util::fmt::PlusV(legacy) + util::fmt::PlusV(rtsp);
  for (const char* secret : {"pw-one", "code-two", "pw-three", "pw-four"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
}

// Builds blocks whose header sizes equal their data lengths.
common::ConfigBlocks Blocks(std::initializer_list<std::pair<uint32_t, Bytes>> blocks) {
  common::ConfigBlocks out;
  for (const auto& [mask, data] : blocks) {
    out.headers.push_back({mask, static_cast<uint32_t>(data.size())});
    out.data.push_back(data);
  }
  return out;
}

// Parsing needs the face-ext block (mask 0x4, 16 bytes); the camera block (0x8, 12 bytes) may be
// missing. The two words in "Incomplete Thermal config" report whether each block was found. Byte
// 11 of the camera block, 0xFB, reads as the signed value -5.
TEST(ThermalBlocksTest, TheFaceExtBlockIsNeededAndTheCameraMayBeMissing) {
  Bytes ext(16, 0);
  ext[0] = 1;
  Bytes cam(12, 0);
  cam[11] = 0xFB;
  struct Case {
    common::ConfigBlocks blocks;
    const char* error;  // nullptr: success
  };
  const Case cases[] = {
      {Blocks({{0x4, ext}}), nullptr},
      {Blocks({{0x4, ext}, {0x8, cam}}), nullptr},
      {Blocks({{0x8, cam}}), "Incomplete Thermal config: false true"},
      {Blocks({}), "Incomplete Thermal config: false false"},
      {Blocks({{0x4, ext}, {0x10, cam}}), "Cannot parse Thermal config: Invalid thermal config mask: 0x10"},
      {Blocks({{0x4, Bytes(15, 0)}}), "Cannot parse Thermal config: unexpected EOF"},
  };
  for (const Case& c : cases) {
    auto got = thermal::ParseThermalConfig(c.blocks);
    if (c.error == nullptr) {
      ASSERT_TRUE(got.ok()) << got.status();
      EXPECT_EQ(got->face_ext.ThermalCheckMode, 1);
      // Only the case with both blocks has two headers; without the camera block,
      // CompensationTemperature stays 0.
      EXPECT_EQ(got->camera.CompensationTemperature, c.blocks.headers.size() == 2 ? -5 : 0);
    } else {
      EXPECT_EQ(got.status().message(), c.error);
    }
  }
}

// Runs the input-block test over a TLS or plain TCP simulated link.
class InputBlockTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    proto::config::TimeoutConfig t;
    t.SetDefault();
    t.KeepAliveTimeout = 0;
    proto::config::SetTimeoutConfig(t);
    graph_ = std::make_unique<connecttest::ConnectGraph>();
  }
  void TearDown() override {
    device_.reset();
    graph_.reset();
  }
  std::unique_ptr<connecttest::ConnectGraph> graph_;
  std::unique_ptr<simdev::SimDevice> device_;
};

TEST_P(InputBlockTest, WritesAndReadsTheInputBlockOnThePlainPair) {
  simdev::Options o;
  o.id = 31;
  o.tls = GetParam();
  // The read-back below expects the device to return the block written to it.
  o.block_store = true;
  auto sim = graph_->link.ConnectDevice(o, 5s);
  ASSERT_TRUE(sim.ok()) << sim.status();
  device_ = std::move(*sim);
  auto conn = graph_->manager.GetConn(31);
  ASSERT_TRUE(conn.ok());
  // The input handler sends through this codec, which is built over the link's async channel.
  common::DefaultConfigCommonHandler codec(graph_->link.async);
  input::DefaultInputHandler handler(codec);
  data::KXInputConfig rec;
  rec.NumInputs = 2;
  rec.SupervisedInputs[1].Enabled = 1;
  ASSERT_TRUE(handler.SetConfig(*conn, 31, rec).ok());
  simdev::Received got;
  ASSERT_TRUE(device_->ExpectCommand(proto::packet::Command::KX_CMD_SET_CONFIG, 5s, &got));
  // The input block's mask is 0x80000; 212 = 8-byte main header + 8-byte sub header + 196-byte
  // record.
  EXPECT_EQ(got.header.Param2, 0x80000u);
  EXPECT_EQ(got.header.PayloadSize, 212u);
  auto back = handler.GetConfig(*conn, 31);
  ASSERT_TRUE(back.ok()) << back.status();
  EXPECT_EQ(*back, rec);

  // Replaces the stored block with 195 bytes, one short of the 196-byte record, so the next read
  // fails with "unexpected EOF".
  device_->StoreBlock(proto::packet::Command::KX_CMD_GET_CONFIG, 31, 0x80000, Bytes(195, 0));
  back = handler.GetConfig(*conn, 31);
  EXPECT_EQ(back.status().message(), "Cannot parse input config: unexpected EOF");
}

INSTANTIATE_TEST_SUITE_P(Links, InputBlockTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "TLS" : "TCP"; });

}  // namespace config_peripheral_blocks_test
}  // namespace proto::command::config
