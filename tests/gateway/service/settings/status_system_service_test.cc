// The Status and System services end to end: a real gRPC client, simulated
// devices over TCP and TLS, the exact records, texts and status codes.

#include <gtest/gtest.h>

#include "support/settings/settings_fixture.h"
#include "util/conv/record.h"

namespace settingstest {
namespace settings_status_system_service_test {

namespace data = proto::command::config::data;
namespace st = ruvo::status;
namespace sy = ruvo::system;

using StatusServiceTest = SettingsTest;
using SystemServiceTest = SettingsTest;

// The stored record enables LED slot 8 with Enabled 1 and slot 3 with Enabled 2. Only slot 8 comes
// back, as DEVICE_STATUS_FAIL, so an Enabled byte other than 1 leaves a slot out of the reply.
TEST_P(StatusServiceTest, GetConfigReportsEnabledSlotsWithTheirNonZeroSignals) {
  auto& dev = ConnectStore(7);
  data::KXStatusConfig record;
  // The assertions expect only the last two of these three signals, in order. The signal with
  // nothing but Color set is dropped. Color 3 reads as LED_COLOR_GREEN with Duration 100, and
  // Color 0 reads as LED_COLOR_OFF with Delay 50.
  record.LEDState[8] = {.Enabled = 1, .Count = 2, .Signals = {{{.Color = 1}, {.Color = 3, .Duration = 100},
                                                               {.Color = 0, .Delay = 50}}}};
  record.LEDState[3] = {.Enabled = 2, .Count = 1, .Signals = {{{.Color = 1, .Duration = 10}}}};
  // This Fadeout byte is 2, and it is checked below to read false; only a byte of 1 reads true.
  record.BuzzerState[0] = {.Enabled = 1, .Signals = {{{.Tone = 2, .Fadeout = 2, .Duration = 5}}}};
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG, 7, 0x1000, util::conv::ToBytes(record));

  st::GetConfigRequest req;
  req.set_deviceid(7);
  st::GetConfigResponse resp;
  grpc::Status s = CallOn(status(), &st::Status::Stub::GetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_EQ(resp.config().ledstate_size(), 1);
  const st::LEDStatus& led = resp.config().ledstate(0);
  EXPECT_EQ(led.devicestatus(), st::DEVICE_STATUS_FAIL);
  EXPECT_EQ(led.count(), 2u);
  ASSERT_EQ(led.signals_size(), 2);
  EXPECT_EQ(led.signals(0).color(), ruvo::device::LED_COLOR_GREEN);
  EXPECT_EQ(led.signals(0).duration(), 100u);
  EXPECT_EQ(led.signals(1).color(), ruvo::device::LED_COLOR_OFF);
  EXPECT_EQ(led.signals(1).delay(), 50u);
  ASSERT_EQ(resp.config().buzzerstate_size(), 1);
  EXPECT_FALSE(resp.config().buzzerstate(0).signals(0).fadeout()) << "a Fadeout byte of 2";

  // A zeroed 724-byte block, the size of the status record, still yields a config, but with no LED
  // or buzzer entries at all.
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG, 7, 0x1000, Bytes(724, 0));
  ASSERT_TRUE(CallOn(status(), &st::Status::Stub::GetConfig, req, &resp).ok());
  EXPECT_TRUE(resp.has_config());
  EXPECT_EQ(resp.config().ledstate_size() + resp.config().buzzerstate_size(), 0);
}

// Both entries name DEVICE_STATUS_SUCCESS, and the written record holds only the later one. The
// first entry's Count 9 and its signal never reach the bytes.
TEST_P(StatusServiceTest, SetConfigWritesAFreshRecordAndTheLaterEntryOfAStateWins) {
  auto& dev = ConnectStore(7);
  st::SetConfigRequest req;
  req.set_deviceid(7);
  auto* first = req.mutable_config()->add_ledstate();
  first->set_devicestatus(st::DEVICE_STATUS_SUCCESS);
  first->set_count(9);
  first->add_signals()->set_duration(1);
  auto* later = req.mutable_config()->add_ledstate();
  later->set_devicestatus(st::DEVICE_STATUS_SUCCESS);
  later->set_count(70000);
  st::SetConfigResponse resp;
  grpc::Status s = CallOn(status(), &st::Status::Stub::SetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  simdev::Received w = NextWrite(dev);
  // Param2 0x1000 selects the status block. The 740-byte payload is the 724-byte record plus 16
  // bytes that RecordOf strips off.
  EXPECT_EQ(w.header.Param2, 0x1000u);
  EXPECT_EQ(w.payload.size(), 740u);
  Bytes expected(724, 0);
  // LED slots are 22 bytes apart and DEVICE_STATUS_SUCCESS is slot 7, so its Enabled byte sits at
  // offset 154.
  expected[7 * 22] = 1;                 // Enabled
  // 70000 does not fit in 16 bits: 70000 - 65536 = 4464 = 0x1170, written little-endian as 0x70
  // then 0x11. Every other byte stays zero because the record is built fresh.
  expected[7 * 22 + 2] = 4464 & 0xFF;   // Count, low 16 bits of 70000
  expected[7 * 22 + 3] = 4464 >> 8;
  EXPECT_EQ(RecordOf(w), expected);
}

// Each case goes through ExpectRefused, which takes both the single and the multi request types,
// and the text must match exactly. Device 7 is connected and device 55 is not; both get the same
// refusal, which shows validation runs before any device lookup.
TEST_P(StatusServiceTest, InvalidConfigsAreRefusedWithStatus3BeforeAnyLookup) {
  struct Case {
    const char* name;
    std::function<void(st::StatusConfig*)> fill;  // nullptr: no config
    const char* text;
  };
  const Case cases[] = {
      {"absent config", nullptr, "Status config should not be null"},
      {"4 LED signals",
       [](st::StatusConfig* c) {
         auto* e = c->add_ledstate();
         e->set_devicestatus(st::DEVICE_STATUS_FAIL);
         // Each state allows at most 3 signals, so 4 signals trip the limit.
         for (int i = 0; i < 4; ++i) e->add_signals();
       },
       "Too many LED signals for DEVICE_STATUS_FAIL: 4 > 3"},
      {"LED before buzzer",
       [](st::StatusConfig* c) {
         // This buzzer entry would fail on its 4 signals, yet the expected text is about the LED
         // entry. LED entries are therefore checked before buzzer entries, whatever order they
         // were added in.
         auto* b = c->add_buzzerstate();
         for (int i = 0; i < 4; ++i) b->add_signals();
         auto* e = c->add_ledstate();
         // State 20 is printed as a number in the text. State 15 is printed by its name,
         // MAX_DEVICE_STATUSES, and -1 is printed as -1.
         e->set_devicestatus(static_cast<st::DeviceStatus>(20));
         for (int i = 0; i < 5; ++i) e->add_signals();
       },
       "Invalid device status for LED signals: 20"},
      {"4 buzzer signals",
       [](st::StatusConfig* c) {
         auto* b = c->add_buzzerstate();
         b->set_devicestatus(st::DEVICE_STATUS_DURESS);
         for (int i = 0; i < 4; ++i) b->add_signals();
       },
       "Too many buzzer signals for DEVICE_STATUS_DURESS: 4 > 3"},
      {"state 15",
       [](st::StatusConfig* c) { c->add_buzzerstate()->set_devicestatus(st::MAX_DEVICE_STATUSES); },
       "Invalid device status for buzzer signals: MAX_DEVICE_STATUSES"},
      {"negative state",
       [](st::StatusConfig* c) { c->add_ledstate()->set_devicestatus(static_cast<st::DeviceStatus>(-1)); },
       "Invalid device status for LED signals: -1"},
  };
  auto& dev = ConnectStore(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    st::StatusConfig config;
    if (c.fill) {
      c.fill(&config);
    }
    for (uint32_t id : {7u, 55u}) {  // connected and not connected alike
      ExpectRefused<st::SetConfigRequest, st::SetConfigResponse, st::SetConfigMultiRequest,
                    st::SetConfigMultiResponse>(status(), id, c.fill ? &config : nullptr, c.text);
    }
  }
  // None of the six cases sends a SET_CONFIG to device 7.
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);
}

TEST_P(StatusServiceTest, MultiSendsOneRecordToEveryConnectedDevice) {
  auto& d1 = ConnectStore(1);
  auto& d3 = ConnectStore(3);
  // Device 3 answers the write with reply code 5, so it counts as a failure even though it is
  // connected.
  d3.Script(Command::KX_CMD_SET_CONFIG, Reply{.code = 5});
  st::SetConfigMultiRequest req;
  req.add_deviceids(1);
  req.add_deviceids(2);
  req.add_deviceids(3);
  req.mutable_config()->add_ledstate()->set_devicestatus(st::DEVICE_STATUS_NORMAL);
  st::SetConfigMultiResponse resp;
  grpc::Status s = CallOn(status(), &st::Status::Stub::SetConfigMulti, req, &resp);
  // One success and two failures give INTERNAL with the counts in the text, and each failure
  // becomes an entry. Device 2 is not connected and gets code 5 (NOT_FOUND). Device 3 gets 13
  // (INTERNAL), not its reply code 5.
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 2 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 2u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[1].deviceid(), 3u);
  EXPECT_EQ(entries[1].code(), 13);
  Bytes expected(724, 0);
  // DEVICE_STATUS_NORMAL lands in slot 0, so only byte 0, its Enabled flag, is set. Device 3
  // received the same record before its reply failed it.
  expected[0] = 1;
  EXPECT_EQ(RecordOf(NextWrite(d1)), expected);
  EXPECT_EQ(RecordOf(NextWrite(d3)), expected);

  // When none of the ids is connected, the whole call fails with NOT_FOUND instead of reporting
  // per-device counts.
  req.clear_deviceids();
  req.add_deviceids(4);
  req.add_deviceids(5);
  s = CallOn(status(), &st::Status::Stub::SetConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

TEST_P(SystemServiceTest, SetConfigWritesAFreshRecordWithTheApiFieldsInPlace) {
  auto& dev = ConnectStore(7);
  sy::SetConfigRequest req;
  req.set_deviceid(7);
  req.mutable_config()->set_timezone(-32400);
  req.mutable_config()->set_islocked(true);
  req.mutable_config()->set_camerafrequency(static_cast<sy::CameraFrequency>(3));
  req.mutable_config()->set_usecardoperationmask(0x80000001);
  sy::SetConfigResponse resp;
  grpc::Status s = CallOn(system(), &sy::System::Stub::SetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  simdev::Received w = NextWrite(dev);
  // Param2 0x2 selects the system block. The 824-byte payload is the 808-byte record plus 16
  // bytes.
  EXPECT_EQ(w.header.Param2, 0x2u);
  EXPECT_EQ(w.payload.size(), 824u);
  Bytes expected(808, 0);
  // Fields land little-endian at fixed offsets. Timezone -32400 is 0xFFFF8170, giving 70 81 FF FF
  // at 768. IsLocked is one byte at 774, CameraFrequency 3 takes four bytes at 780, and the mask
  // 0x80000001 is 01 00 00 80 at 788.
  for (auto [at, bytes] : std::vector<std::pair<size_t, Bytes>>{
           {768, {0x70, 0x81, 0xFF, 0xFF}}, {774, {1}}, {780, {3, 0, 0, 0}}, {788, {1, 0, 0, 0x80}}}) {
    std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
  }
  EXPECT_EQ(RecordOf(w), expected);

  // Read back through the block the device stored; a flag byte of 2 reads false.
  sy::GetConfigRequest get;
  get.set_deviceid(7);
  sy::GetConfigResponse got;
  ASSERT_TRUE(CallOn(system(), &sy::System::Stub::GetConfig, get, &got).ok());
  // The device stored the written block, so reading it back yields exactly the request's config.
  EXPECT_EQ(got.config().SerializeAsString(), req.config().SerializeAsString());
  // Offset 772 is the SyncTime flag byte; stored as 2, it reads back as false.
  expected[772] = 2;
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG, 7, 0x2, expected);
  ASSERT_TRUE(CallOn(system(), &sy::System::Stub::GetConfig, get, &got).ok());
  EXPECT_FALSE(got.config().synctime());
}

TEST_P(SystemServiceTest, ErrorsReachTheClientWithTheirCodes) {
  // With block_store on and nothing stored, the GET finds no data. The service puts "Cannot get
  // system config: " in front of that text.
  Connect(simdev::Options{.id = 7, .block_store = true});
  sy::GetConfigRequest get;
  get.set_deviceid(7);
  sy::GetConfigResponse got;
  grpc::Status s = CallOn(system(), &sy::System::Stub::GetConfig, get, &got);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Cannot get system config: No data for config");

  for (uint32_t id : {7u, 55u}) {
    ExpectRefused<sy::SetConfigRequest, sy::SetConfigResponse, sy::SetConfigMultiRequest,
                  sy::SetConfigMultiResponse>(system(), id, static_cast<const sy::SystemConfig*>(nullptr),
                                              "System config should not be null");
  }
  // A present but empty config passes validation. Device 7 succeeds, and unconnected device 8 is
  // the one failure.
  sy::SetConfigMultiRequest multi;
  multi.add_deviceids(7);
  multi.add_deviceids(8);
  multi.mutable_config();
  sy::SetConfigMultiResponse mresp;
  s = CallOn(system(), &sy::System::Stub::SetConfigMulti, multi, &mresp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
}

// testing::Bool() runs each test twice, once per link kind, and LinkName names the two runs.
INSTANTIATE_TEST_SUITE_P(Links, StatusServiceTest, testing::Bool(), LinkName);
INSTANTIATE_TEST_SUITE_P(Links, SystemServiceTest, testing::Bool(), LinkName);

}  // namespace settings_status_system_service_test
}  // namespace settingstest
