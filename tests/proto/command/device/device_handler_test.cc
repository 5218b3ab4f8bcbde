// Device commands below the service: resource uploads (one payload shared by
// every target, refused before anything is sent), the clock and an empty fan-out.

#include "proto/command/device/device.h"

#include <gtest/gtest.h>

#include "support/link/link_fixture.h"

namespace linktest {
namespace device_handler_test {

using proto::command::device::DefaultDeviceHandler;
using proto::command::device::data::KXResourceHeader;
using proto::command::device::data::ResourceType;
using proto::packet::Command;
using proto::packet::SharedBytes;

using DeviceHandlerTest = LinkTest;

// Copies the characters into bytes, without a terminating zero.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Both targets receive one KX_CMD_UPDATE_RESOURCE carrying the same payload, built once from
// headers and image bytes. Param1 is the payload length and Param2 is the block count 2.
TEST_P(DeviceHandlerTest, MultipleResourceUploadSendsOnePayloadToEveryTarget) {
  Device& a = Connect({.id = 11});
  Device& b = Connect({.id = 12});
  DefaultDeviceHandler handler(graph_->async);
  std::vector<uint8_t> img1 = Bytes("first image"), img2 = Bytes("second");
  std::vector<std::span<const uint8_t>> blocks = {img1, img2};
  auto errors = handler.UpgradeMultipleResourceMulti({{11, a.gw.conn}, {12, b.gw.conn}}, ResourceType::kSlideImages,
                                                     0, 2, blocks);
  EXPECT_TRUE(errors.empty());
  // "first image" is 11 bytes long, so this header's size is 11; the second header carries index 1
  // and size 6 for "second".
  std::vector<uint8_t> expected = util::conv::ToBytes(KXResourceHeader{0, 0x00474E50, 11});
  expected.insert(expected.end(), img1.begin(), img1.end());
  std::vector<uint8_t> second = util::conv::ToBytes(KXResourceHeader{1, 0x00474E50, 6});
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), img2.begin(), img2.end());
  for (Device* d : {&a, &b}) {
    simdev::Received got;
    ASSERT_TRUE(d->sim->ExpectCommand(Command::KX_CMD_UPDATE_RESOURCE, 5s, &got));
    EXPECT_EQ(got.header.Code, 3);
    EXPECT_EQ(got.header.Param1, expected.size());
    EXPECT_EQ(got.header.Param2, 2u);
    EXPECT_EQ(got.payload, expected);
  }
}

// A count of 3 with one block is refused once per target, and the error names device 13. A notice
// with no blocks is refused for a single target as well.
TEST_P(DeviceHandlerTest, RefusedResourcesSendNothing) {
  Device& a = Connect({.id = 13});
  DefaultDeviceHandler handler(graph_->async);
  std::vector<uint8_t> img = Bytes("only one");
  std::vector<std::span<const uint8_t>> one = {img};
  auto errors = handler.UpgradeMultipleResourceMulti({{13, a.gw.conn}}, ResourceType::kSlideImages, 0, 3, one);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].DeviceID, 13u);
  EXPECT_FALSE(handler.UpgradeMultipleResource(a.gw.conn, 13, ResourceType::kNotice, 0, 1, {}).ok());
  // The next command is the first packet the device sees.
  ASSERT_TRUE(handler.Reboot(a.gw.conn, 13).ok());
  ASSERT_TRUE(a.sim->ExpectCommand(Command::KX_CMD_REBOOT_DEVICE, 5s));
  // After the reboot has been seen, zero update commands have been received, so neither refusal
  // put anything on the wire.
  EXPECT_EQ(a.sim->CountReceived(Command::KX_CMD_UPDATE_RESOURCE), 0u);
}

// A raw upload of empty SharedBytes still sends the command. It carries Code 0, Param1 0 and no
// payload, and Param2 is the argument 1.
TEST_P(DeviceHandlerTest, RawResourceAndClock) {
  Device& a = Connect({.id = 14});
  DefaultDeviceHandler handler(graph_->async);
  ASSERT_TRUE(handler.UpgradeResource(a.gw.conn, 14, ResourceType::kLanguagePack, 1, SharedBytes()).ok());
  simdev::Received got;
  ASSERT_TRUE(a.sim->ExpectCommand(Command::KX_CMD_UPDATE_RESOURCE, 5s, &got));
  EXPECT_EQ(got.header.Code, 0);
  EXPECT_EQ(got.header.Param1, 0u);
  EXPECT_EQ(got.header.Param2, 1u);
  EXPECT_EQ(got.header.PayloadSize, 0u);

  // SetTime carries the seconds in Param1 and sends no payload.
  ASSERT_TRUE(handler.SetTime(a.gw.conn, 14, 1700000000).ok());
  ASSERT_TRUE(a.sim->ExpectCommand(Command::KX_CMD_SET_TIME, 5s, &got));
  EXPECT_EQ(got.header.Param1, 1700000000u);
  EXPECT_EQ(got.header.PayloadSize, 0u);
  // The scripted reply's Param1 becomes GetTime's result; its three payload bytes play no part in
  // the value returned.
  a.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 1234, .payload = {1, 2, 3}});
  auto time = handler.GetTime(a.gw.conn, 14);
  ASSERT_TRUE(time.ok()) << time.status();
  EXPECT_EQ(*time, 1234u);

  // An empty target list gives an empty error list.
  EXPECT_TRUE(handler.RebootMulti({}).empty());
}

// Each test runs for both values of the boolean link parameter, with names taken from LinkName.
INSTANTIATE_TEST_SUITE_P(Link, DeviceHandlerTest, testing::Bool(), LinkName);

}  // namespace device_handler_test
}  // namespace linktest
