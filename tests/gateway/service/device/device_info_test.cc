// GetInfo, GetCapability and GetCapabilityInfo end to end, from scripted
// device bytes.

#include <gtest/gtest.h>

#include "gateway/service/device/device_fixture.h"
#include "proto/command/config/data/factory.h"
#include "proto/command/config/data/rs485.h"
#include "proto/command/device/data/capabilities.h"
#include "util/conv/record.h"

namespace devicetest {
namespace device_info_test {

using Stub = ruvo::device::Device::Stub;
namespace api = ruvo::device;
namespace cfg = proto::command::config::data;
using proto::command::device::data::ExtendedAuth;
using proto::command::device::data::KXDeviceCapabilities;

using DeviceInfoTest = DeviceServiceTest;

// Serializes a factory configuration record for device 901 and pads it to 200 bytes.
// GetInfoMapsTheFactoryBlock reads this record back through the service, so each value set here is
// matched by one of that test's expectations.
Bytes FactoryBytes() {
  cfg::KXFactoryConfig f;
  f.DeviceID = 901;
  f.MACAddr = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  f.ModelName = "Door \xFF" "Reader";  // a byte that is not UTF-8
  f.BoardVer = {2, 1, 0};
  f.KernelVer = {4, 19, 1};
  f.KernelRev = "k-abc";
  f.KXCoreVer = {1, 0, 7};
  f.FirmwareVer = {1, 5, 2};
  f.FirmwareRev = "fw 2024";
  Bytes b = util::conv::ToBytes(f);
  b.resize(200, 0);  // bytes past the record are ignored
  return b;
}

// The device answers GET_CONFIG with a config payload that holds this factory record under key
// 0x1. Each of the six response fields is checked against the record's raw values.
TEST_P(DeviceInfoTest, GetInfoMapsTheFactoryBlock) {
  simdev::SimDevice& d = Connect(901);
  d.Script(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{0x1, FactoryBytes()}})});
  api::GetInfoRequest req;
  req.set_deviceid(901);
  api::GetInfoResponse resp;
  grpc::Status s = Call(&Stub::GetInfo, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  // The six MAC bytes come back as upper-case hex pairs joined by colons.
  EXPECT_EQ(resp.info().macaddr(), "00:1A:2B:3C:4D:5E");
  // The invalid 0xFF byte comes back as the UTF-8 replacement character, so the model name stays
  // valid UTF-8 in the proto string.
  EXPECT_EQ(resp.info().modelname(), "Door \xEF\xBF\xBDReader");
  EXPECT_EQ(resp.info().boardversion(), "2.1.0");
  // A version is its three numbers joined by dots, then a space, then the revision string.
  EXPECT_EQ(resp.info().kernelversion(), "4.19.1 k-abc");
  // No KXCore revision is set, so the joined form keeps the space and ends with an empty revision.
  EXPECT_EQ(resp.info().kxcoreversion(), "1.0.7 ");
  EXPECT_EQ(resp.info().firmwareversion(), "1.5.2 fw 2024");
}

// One hundred bytes are fewer than the factory record needs, since the record fits within the 200
// bytes built above. Parsing stops at end of input, and the service reports INTERNAL instead of
// returning a partial record.
TEST_P(DeviceInfoTest, GetInfoShortBlock) {
  simdev::SimDevice& d = Connect(902);
  d.Script(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{0x1, Bytes(100, 1)}})});
  api::GetInfoRequest req;
  req.set_deviceid(902);
  api::GetInfoResponse resp;
  grpc::Status s = Call(&Stub::GetInfo, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Cannot parse factory config: unexpected EOF");
}

// Builds a capability record in which zero counts and non-zero counts exercise opposite outcomes.
// For example, MaxImageLogs 0 gives no image log support, while MaxUserNames 10 and MaxUserJobs 5
// give user-name and job-code support in CapabilityInfoFromTheDevice.
KXDeviceCapabilities SampleCaps() {
  KXDeviceCapabilities c;
  c.MaxUsers = 100000;
  c.MaxImageLogs = 0;
  c.MaxUserNames = 10;
  c.MaxUserJobs = 5;
  c.MaxFaces = 3000;
  c.MaxCardsPerUser = 8;
  c.MaxRelays = 2;
  c.FeatureFlag = 0x44;   // WLAN, extended faces
  c.CardSupported = 0x81;  // EM, SEOS
  c.FeatureFlag2 = 0x12;   // update user, QR as CSN
  c.AuthSupported.ExtendedMode = 1;
  // ExtendedMode 1 together with this block written into LegacyOrExtended is what the
  // extended-auth and input-type expectations of GetCapabilityMapsTheRecord read.
  util::conv::EncodeInto(c.AuthSupported.LegacyOrExtended, ExtendedAuth{0x05, 0, 0x0008, 0});
  return c;
}

// The same request is sent twice, first against a full record and then against a truncated one.
TEST_P(DeviceInfoTest, GetCapabilityMapsTheRecord) {
  simdev::SimDevice& d = Connect(903);
  d.Script(Command::KX_CMD_GET_DEVICE_CAPABILITY, {.payload = util::conv::ToBytes(SampleCaps())});
  api::GetCapabilityRequest req;
  req.set_deviceid(903);
  api::GetCapabilityResponse resp;
  grpc::Status s = Call(&Stub::GetCapability, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  const api::DeviceCapability& c = resp.devicecapability();
  EXPECT_EQ(c.maxusers(), 100000u);
  EXPECT_EQ(c.maxcardsperuser(), 8u);
  EXPECT_EQ(c.maxrelays(), 2u);
  EXPECT_TRUE(c.wlansupported());
  EXPECT_TRUE(c.faceexsupported());
  EXPECT_FALSE(c.camerasupported());
  EXPECT_TRUE(c.emcardsupported());
  EXPECT_TRUE(c.seoscardsupported());
  EXPECT_TRUE(c.updateusersupported());
  EXPECT_TRUE(c.qrascsnsupported());
  EXPECT_TRUE(c.extendedauthsupported());
  EXPECT_TRUE(c.extendedfaceonlysupported());
  EXPECT_TRUE(c.extendedfacepinsupported());
  EXPECT_TRUE(c.extendedcardpinsupported());
  EXPECT_TRUE(c.faceinputsupported());
  EXPECT_TRUE(c.pininputsupported());
  EXPECT_FALSE(c.fingerprintinputsupported());
  EXPECT_FALSE(c.cardonlysupported());

  // Eighty zero bytes are shorter than the capability record, so parsing hits end of input. Only
  // the status is checked, because resp may still hold the first answer.
  d.Script(Command::KX_CMD_GET_DEVICE_CAPABILITY, {.payload = Bytes(80, 0)});
  s = Call(&Stub::GetCapability, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Cannot parse device capability: unexpected EOF");
}


// The second argument to Connect is the device's model, which is reported back as MODEL_14. The
// user count of 100000 and the face support come from the sample record, not from model 14's table
// row, which has 500000 users and no face.
TEST_P(DeviceInfoTest, CapabilityInfoFromTheDevice) {
  simdev::SimDevice& d = Connect(904, 14);
  d.Script(Command::KX_CMD_GET_DEVICE_CAPABILITY, {.payload = util::conv::ToBytes(SampleCaps())});
  api::GetCapabilityInfoRequest req;
  req.set_deviceid(904);
  api::GetCapabilityInfoResponse resp;
  grpc::Status s = Call(&Stub::GetCapabilityInfo, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  const api::CapabilityInfo& c = resp.capinfo();
  EXPECT_EQ(c.type(), api::MODEL_14);
  EXPECT_EQ(c.maxnumofuser(), 100000u);
  EXPECT_TRUE(c.rs485extsupported());
  EXPECT_FALSE(c.voipsupported());
  EXPECT_FALSE(c.qrsupported());
  EXPECT_TRUE(c.facesupported());
  EXPECT_TRUE(c.pinsupported());
  EXPECT_TRUE(c.seossupported());
  EXPECT_TRUE(c.usernamesupported());
  EXPECT_TRUE(c.jobcodesupported());
  EXPECT_FALSE(c.imagelogsupported());
  EXPECT_TRUE(c.wlansupported());
  EXPECT_TRUE(c.card1xsupported());
  // Confirms that the capability command actually reached the device, rather than the answer being
  // built from the table alone.
  EXPECT_TRUE(d.ExpectCommand(Command::KX_CMD_GET_DEVICE_CAPABILITY, 5s));
}

TEST_P(DeviceInfoTest, CapabilityInfoFromTheTable) {
  // The device refuses the capability command: its model's row answers.
  simdev::SimDevice& refusing = Connect(905, 31);
  // A non-zero reply code with no payload is the refusal. It makes the service fall back to the
  // model 31 row.
  refusing.Script(Command::KX_CMD_GET_DEVICE_CAPABILITY, {.code = 0x0100});
  // A MODEL_34 answers, but the row is used all the same.
  simdev::SimDevice& m34 = Connect(906, 34);
  // The sample record answers with 100000 users and face support. The expectations below instead
  // show model 34's row values of 500000 users and no face.
  m34.Script(Command::KX_CMD_GET_DEVICE_CAPABILITY, {.payload = util::conv::ToBytes(SampleCaps())});

  api::GetCapabilityInfoRequest req;
  api::GetCapabilityInfoResponse resp;
  req.set_deviceid(905);
  ASSERT_TRUE(Call(&Stub::GetCapabilityInfo, req, &resp).ok());
  EXPECT_EQ(resp.capinfo().type(), api::MODEL_31);
  // 500000 users, QR support and VOIP support are all values from the model 31 row.
  EXPECT_EQ(resp.capinfo().maxnumofuser(), 500000u);
  EXPECT_TRUE(resp.capinfo().qrsupported());
  EXPECT_TRUE(resp.capinfo().voipsupported());
  EXPECT_FALSE(resp.capinfo().alphanumericidsupported());

  req.set_deviceid(906);
  ASSERT_TRUE(Call(&Stub::GetCapabilityInfo, req, &resp).ok());
  EXPECT_EQ(resp.capinfo().type(), api::MODEL_34);
  EXPECT_EQ(resp.capinfo().maxnumofuser(), 500000u);
  EXPECT_TRUE(resp.capinfo().fingersupported());
  EXPECT_TRUE(resp.capinfo().imagelogsupported());
  EXPECT_FALSE(resp.capinfo().facesupported());
}

TEST_P(DeviceInfoTest, CapabilityInfoForAModelWithoutARow) {
  simdev::SimDevice& d = Connect(907, 20);
  // The device stays silent, so the shorter timeouts keep the wait for a capability reply brief
  // before the table lookup runs.
  ShortTimeouts();
  d.Script(Command::KX_CMD_GET_DEVICE_CAPABILITY, {.silent = true});
  api::GetCapabilityInfoRequest req;
  req.set_deviceid(907);
  api::GetCapabilityInfoResponse resp;
  grpc::Status s = Call(&Stub::GetCapabilityInfo, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  // No table row exists for model 20, so the table's kUnimplemented status reaches the caller as
  // UNIMPLEMENTED with the table's message.
  EXPECT_EQ(s.error_message(), "Device Type MODEL_20 is not supported");
}

// An RS-485 configuration listing slave 951 (model 9) on channel 1 and slave
// 952 only past the channel count.
Bytes RS485Bytes() {
  // Only channels below NumOfChannels are searched. Channel 1 lists two devices with 951 in its
  // second slot, while channel 2 lies past the count of 2.
  cfg::KXRS485Config c;
  c.NumOfChannels = 2;
  c.Channels[1].NumOfDevice = 2;
  c.Channels[1].SlaveDevices[1] = {951, 9, false, true};
  c.Channels[2].NumOfDevice = 1;
  c.Channels[2].SlaveDevices[0] = {952, 10, false, true};
  return util::conv::ToBytes(c);
}

TEST_P(DeviceInfoTest, CapabilityInfoForASlave) {
  simdev::SimDevice& parent = Connect(950, 14);
  // Registers 951, 952 and 953 as slaves of parent 950. A capability request for any of them is
  // therefore answered through the parent's RS-485 config.
  graph_->manager.AddSlave({{950, {951, 952, 953}, {}}});
  parent.Script(Command::KX_CMD_GET_CONFIG,
                {.payload = ConfigPayload({{cfg::kRS485ConfigMask, RS485Bytes()}})});
  // The parent refuses the capability command, so the slave's answer comes from the table row of
  // the model found in the RS-485 config.
  parent.Script(Command::KX_CMD_GET_DEVICE_CAPABILITY, {.code = 0x0100});

  api::GetCapabilityInfoRequest req;
  api::GetCapabilityInfoResponse resp;
  req.set_deviceid(951);
  grpc::Status s = Call(&Stub::GetCapabilityInfo, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.capinfo().type(), api::MODEL_9);  // the row of the slave's model
  EXPECT_TRUE(resp.capinfo().voipsupported());
  simdev::Received got;
  ASSERT_TRUE(parent.ExpectCommand(Command::KX_CMD_GET_CONFIG, 5s, &got));
  EXPECT_EQ(got.header.DeviceID, 950u);
  // This is the exact Param2 that the service sends with the config request to the parent.
  EXPECT_EQ(got.header.Param2, 0x10000008u);
  ASSERT_TRUE(parent.ExpectCommand(Command::KX_CMD_GET_DEVICE_CAPABILITY, 5s, &got));
  EXPECT_EQ(got.header.DeviceID, 951u);  // addressed to the slave

  // Listed only past the channel count, or not at all: a clear status 5.
  for (uint32_t id : {952u, 953u}) {
    // 952 appears only on channel 2, past the channel count, and 953 is not listed at all. Both
    // end in NOT_FOUND, whose gRPC code is 5.
    req.set_deviceid(id);
    s = Call(&Stub::GetCapabilityInfo, req, &resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(s.error_message(),
              "Cannot find the slave " + std::to_string(id) + " in the RS485 config of its parent 950");
  }
}

// The stored counts in this config exceed the record's fixed capacity. The search must stay within
// the record, and it still ends in NOT_FOUND because 961 is never listed.
TEST_P(DeviceInfoTest, CapabilityInfoCountsBeyondCapacityStopAtTheRecord) {
  simdev::SimDevice& parent = Connect(960, 2);
  graph_->manager.AddSlave({{960, {961}, {}}});
  Bytes b = RS485Bytes();
  b[1] = 0xFF;    // NumOfChannels far past 4
  b[36 + 6] = 0xFF;  // channel 0's NumOfDevice far past 32
  parent.Script(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{cfg::kRS485ConfigMask, b}})});
  api::GetCapabilityInfoRequest req;
  req.set_deviceid(961);
  api::GetCapabilityInfoResponse resp;
  grpc::Status s = Call(&Stub::GetCapabilityInfo, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
}

// No device is connected for 999, so the lookup fails before any command is sent.
TEST_P(DeviceInfoTest, UnknownDevice) {
  api::GetCapabilityInfoRequest req;
  req.set_deviceid(999);
  api::GetCapabilityInfoResponse resp;
  grpc::Status s = Call(&Stub::GetCapabilityInfo, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot find info");
}

// Every test runs twice, once for each Bool parameter, and LinkName turns that parameter into the
// case name.
INSTANTIATE_TEST_SUITE_P(Link, DeviceInfoTest, testing::Bool(), LinkName);

}  // namespace device_info_test
}  // namespace devicetest
