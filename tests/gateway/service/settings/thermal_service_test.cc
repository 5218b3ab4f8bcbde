// The Thermal service end to end: a real gRPC client, simulated devices over
// TCP and TLS, the one EX write of both blocks, the signed compensation, a
// reply without one of the blocks, validation, and the temperature log.

#include <gtest/gtest.h>

#include <string>

#include "support/event/event_bytes.h"
#include "support/settings/settings_fixture.h"
#include "util/conv/record.h"

namespace settingstest {
namespace settings_thermal_service_test {

namespace data = proto::command::config::data;
namespace api = ruvo::thermal;
using eventtest::ExtRecord;

// Set and Get build the single-device request for an id and return the raw gRPC status. Each test
// then checks the codes, texts and device traffic itself.
class ThermalService : public SettingsTest {
 protected:
  grpc::Status Set(uint32_t id, const api::ThermalConfig& config) {
    api::SetConfigRequest req;
    req.set_deviceid(id);
    *req.mutable_config() = config;
    api::SetConfigResponse resp;
    return CallOn(thermal(), &api::Thermal::Stub::SetConfig, req, &resp);
  }
  grpc::Status Get(uint32_t id, api::GetConfigResponse* resp) {
    api::GetConfigRequest req;
    req.set_deviceid(id);
    return CallOn(thermal(), &api::Thermal::Stub::GetConfig, req, resp);
  }
};

// Every field is set. Threshold high 70000, distance 300 and compensation -5 are chosen to
// overflow or use the sign of the narrower device fields, and the tests below check how each one
// is cut.
api::ThermalConfig Sample() {
  api::ThermalConfig c;
  c.set_checkmode(api::HARD);
  c.set_maskcheckmode(api::SOFT);
  c.set_checkorder(api::WITHOUT_AUTH);
  c.set_temperatureformat(api::CELSIUS);
  c.set_temperaturethresholdlow(3200);
  c.set_temperaturethresholdhigh(70000);
  c.set_maskdetectionlevel(api::VERY_HIGH);
  c.set_audittemperature(true);
  c.set_userejectsound(true);
  c.set_useoverlapthermal(true);
  c.set_usedynamicroi(true);
  api::ThermalCamera* cam = c.mutable_camera();
  cam->set_distance(300);
  cam->set_emissionrate(98);
  cam->mutable_roi()->set_x(30);
  cam->mutable_roi()->set_y(25);
  cam->mutable_roi()->set_width(50);
  cam->mutable_roi()->set_height(55);
  cam->set_usebodycompensation(true);
  cam->set_compensationtemperature(-5);
  return c;
}

TEST_P(ThermalService, SetConfigWritesBothBlocksInOneExtendedRequest) {
  auto& dev = ConnectStore(61);
  ASSERT_TRUE(Set(61, Sample()).ok());
  simdev::Received got;
  // A single SET_CONFIG_EX carries both blocks. Param2 0xC is the face-ext mask 0x4 or-ed with the
  // camera mask 0x8.
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG_EX, 5s, &got));
  EXPECT_EQ(got.header.Param2, 0xCu);
  // The 52 bytes are an 8-byte main header, then each block behind its own 8-byte header: 16 bytes
  // for face ext and 12 for the camera. The 44 in the main header counts everything after it: 8 +
  // 16 + 8 + 12.
  EXPECT_EQ(got.header.PayloadSize, 52u);
  // In the face ext, 3200 = 0x0C80 is written as 80 0C, and 4464 = 0x1170 as 70 11. In the camera
  // block, each ROI value takes two little-endian bytes.
  const Bytes want = {
      0x0C, 0, 0, 0, 44, 0, 0, 0,                            // main header
      0x04, 0, 0, 0, 16, 0, 0, 0,                            // face ext
      1, 2, 0, 0, 1, 0, 0x80, 0x0C, 0x70, 0x11, 3, 1, 1, 1, 1, 2,  // 3200, 70000 -> 4464
      0x08, 0, 0, 0, 12, 0, 0, 0,                            // thermal camera
      44, 98, 30, 0, 25, 0, 50, 0, 55, 0, 1, 0xFB,           // distance 300 -> 44, -5
  };
  EXPECT_EQ(got.payload, want);
  // The plain SET_CONFIG command is never used for this config.
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);

  api::GetConfigResponse resp;
  ASSERT_TRUE(Get(61, &resp).ok());
  // The read-back matches Sample except for the two fields that were cut on write.
  api::ThermalConfig back = Sample();
  back.set_temperaturethresholdhigh(4464);
  back.mutable_camera()->set_distance(44);
  EXPECT_EQ(resp.config().SerializeAsString(), back.SerializeAsString()) << resp.config().DebugString();
}

TEST_P(ThermalService, CompensationIsTheSignedLowByte) {
  auto& dev = ConnectStore(62);
  api::ThermalConfig c = Sample();
  // 200 does not fit a signed byte. It is sent as 0xC8 and read back as 200 - 256 = -56.
  c.mutable_camera()->set_compensationtemperature(200);
  ASSERT_TRUE(Set(62, c).ok());
  simdev::Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG_EX, 5s, &got));
  EXPECT_EQ(got.payload.back(), 0xC8);
  api::GetConfigResponse resp;
  ASSERT_TRUE(Get(62, &resp).ok());
  EXPECT_EQ(resp.config().camera().compensationtemperature(), -56);
}

TEST_P(ThermalService, AReplyWithoutTheCameraBlockReadsItAsZeros) {
  auto& dev = ConnectStore(63);
  data::KXFaceConfigExt ext;
  // Only the face-ext block (mask 0x4) is stored, although the request below still asks for 0xC.
  ext.ThermalCheckMode = 2;
  ext.AuditTemperature = 2;  // not 1: false
  ext.ThermalThresholdHigh = 3800;
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG_EX, 63, 0x4, util::conv::ToBytes(ext));
  api::GetConfigResponse resp;
  grpc::Status s = Get(63, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  simdev::Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_CONFIG_EX, 5s, &got));
  EXPECT_EQ(got.header.Param2, 0xCu);
  // A CheckMode byte of 2 reads as SOFT.
  EXPECT_EQ(resp.config().checkmode(), api::SOFT);
  EXPECT_FALSE(resp.config().audittemperature());
  EXPECT_EQ(resp.config().temperaturethresholdhigh(), 3800u);
  // Even without a camera block, the reply has camera and ROI messages, with every value zero.
  ASSERT_TRUE(resp.config().has_camera());
  ASSERT_TRUE(resp.config().camera().has_roi());
  const api::ThermalCamera& cam = resp.config().camera();
  EXPECT_EQ(cam.distance() + cam.emissionrate() + cam.roi().x() + cam.roi().y() + cam.roi().width() +
                cam.roi().height(),
            0u);
  EXPECT_FALSE(cam.usebodycompensation());
  EXPECT_EQ(cam.compensationtemperature(), 0);
}

TEST_P(ThermalService, AReplyWithoutTheFaceExtBlockFails) {
  auto& dev = ConnectStore(64);
  // Only the camera block (0x8) is stored, as 12 zero bytes. Without the face-ext block the read
  // fails instead of filling zeros; the two words in the text match face ext absent and camera
  // present.
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG_EX, 64, 0x8, Bytes(12, 0));
  api::GetConfigResponse resp;
  grpc::Status s = Get(64, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Incomplete Thermal config: false true");
}

TEST_P(ThermalService, RefusedConfigsNeverReachALookup) {
  auto& dev = ConnectStore(65);
  api::ThermalConfig no_camera = Sample();
  no_camera.clear_camera();
  api::ThermalConfig no_roi = Sample();
  no_roi.mutable_camera()->clear_roi();
  // Device 65 is connected and 999 is not. Both get the same three refusals: null config, no
  // camera, then no ROI.
  for (uint32_t id : {65u, 999u}) {
    ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                  api::SetConfigMultiResponse>(thermal(), id, static_cast<const api::ThermalConfig*>(nullptr),
                                               "Config should not be null");
    ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                  api::SetConfigMultiResponse>(thermal(), id, &no_camera, "Camera config should not be null");
    ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                  api::SetConfigMultiResponse>(thermal(), id, &no_roi, "ROI config should not be null");
  }
  // None of the six refused calls sends an EX write.
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_SET_CONFIG_EX), 0u);
}

TEST_P(ThermalService, SetConfigMultiListsMissingThenFailedDevices) {
  auto& ok = ConnectStore(66);
  auto& bad = ConnectStore(67);
  // Device 67 answers with reply code 0x0B, so it fails despite being connected.
  bad.Script(Command::KX_CMD_SET_CONFIG_EX, Reply{.code = 0x0B});
  api::SetConfigMultiRequest req;
  for (uint32_t id : {66u, 68u, 67u}) {
    req.add_deviceids(id);
  }
  *req.mutable_config() = Sample();
  api::SetConfigMultiResponse resp;
  grpc::Status s = CallOn(thermal(), &api::Thermal::Stub::SetConfigMulti, req, &resp);
  // Device 66 succeeds. Device 68 is not connected and gets code 5 with the text "Not found".
  // Device 67 gets 13, not its reply code 0x0B.
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 2 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 68u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  EXPECT_EQ(entries[1].deviceid(), 67u);
  EXPECT_EQ(entries[1].code(), 13);
  EXPECT_TRUE(ok.ExpectCommand(Command::KX_CMD_SET_CONFIG_EX, 5s));

  // A request with no ids at all is NOT_FOUND, just as when none of the ids is connected.
  req.clear_deviceids();
  s = CallOn(thermal(), &api::Thermal::Stub::SetConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

// The loop below expects timestamp 500 + id and device 7 from the Info fields, and reads the
// temperature from the 32-bit part of type 0x200.
Bytes TemperatureRecord(uint32_t id, uint16_t code, std::string_view user, uint32_t temperature) {
  return ExtRecord(id).Info(500 + id, 7, code).User(user).U32Part(0x200, temperature).Build();
}

TEST_P(ThermalService, TemperatureLogAsksFromTheStartAndSplitsCodes) {
  auto& dev = Connect(7);
  const std::string full(32, 'u');  // no zero byte: all 32 characters
  Reply reply;
  reply.payload = eventtest::Join({
      TemperatureRecord(5, 0x1301, "alice", 3650),
      ExtRecord(6).Info(506, 7, 0x1000).User("no temperature").Build(),
      TemperatureRecord(7, 0x4502, "", 3700),
      TemperatureRecord(8, 0x3201, full, 1),
      TemperatureRecord(9, 0x3202, "b\xFF", 2),
      TemperatureRecord(10, 0x4501, "c", 3),
      TemperatureRecord(11, 0x4503, "d", 4),
      TemperatureRecord(12, 0x4504, "e", 5),
  });
  // All eight records arrive in one short reply. Record 6 has no temperature part and is not
  // returned, which leaves seven events.
  dev.Script(Command::KX_CMD_GET_LOG_EXT, reply);
  api::GetTemperatureLogRequest req;
  req.set_deviceid(7);
  req.set_starteventid(5);
  req.set_maxnumoflog(10);
  api::GetTemperatureLogResponse resp;
  grpc::Status s = CallOn(thermal(), &api::Thermal::Stub::GetTemperatureLog, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  simdev::Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_LOG_EXT, 5s, &got));
  // Start event id 5 is sent as Param1 4, the id just before the first wanted event. Param2 is
  // 4096 even though maxnumoflog is 10.
  EXPECT_EQ(got.header.Code, 0x0203);
  EXPECT_EQ(got.header.Param1, 4u);
  EXPECT_EQ(got.header.Param2, 4096u);
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_GET_LOG_EXT), 1u) << "a short page ends the read";

  struct Want {
    uint32_t id, event, sub, temperature;
    std::string user;
  };
  // Codes 0x1301 and 0x4504 are split into event 0x1300 sub 1 and event 0x4500 sub 4. Codes
  // 0x4502, 0x3201, 0x3202, 0x4501 and 0x4503 stay whole with sub 0. The 0xFF user byte reads back
  // as U+FFFD.
  const Want want[] = {
      {5, 0x1300, 0x01, 3650, "alice"}, {7, 0x4502, 0, 3700, ""},   {8, 0x3201, 0, 1, full},
      {9, 0x3202, 0, 2, "b\uFFFD"},     {10, 0x4501, 0, 3, "c"},      {11, 0x4503, 0, 4, "d"},
      {12, 0x4500, 0x04, 5, "e"},
  };
  ASSERT_EQ(resp.temperatureevents_size(), 7);
  for (int i = 0; i < 7; ++i) {
    const api::TemperatureLog& e = resp.temperatureevents(i);
    SCOPED_TRACE(e.id());
    EXPECT_EQ(e.id(), want[i].id);
    EXPECT_EQ(e.eventcode(), want[i].event);
    EXPECT_EQ(e.subcode(), want[i].sub);
    EXPECT_EQ(e.temperature(), want[i].temperature);
    EXPECT_EQ(e.userid(), want[i].user);
    EXPECT_EQ(e.deviceid(), 7u);
    EXPECT_EQ(e.timestamp(), 500 + want[i].id);
  }

  // Cut to the maximum.
  req.set_maxnumoflog(3);
  // The maximum counts returned events only, so the three are ids 5, 7 and 8; record 6 was
  // skipped.
  ASSERT_TRUE(CallOn(thermal(), &api::Thermal::Stub::GetTemperatureLog, req, &resp).ok());
  ASSERT_EQ(resp.temperatureevents_size(), 3);
  EXPECT_EQ(resp.temperatureevents(2).id(), 8u);

  req.set_deviceid(8);
  // Device 8 is not connected, so the read fails with NOT_FOUND and the text "Cannot get
  // connection".
  s = CallOn(thermal(), &api::Thermal::Stub::GetTemperatureLog, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");
}

INSTANTIATE_TEST_SUITE_P(Links, ThermalService, testing::Bool(), LinkName);

}  // namespace settings_thermal_service_test
}  // namespace settingstest
