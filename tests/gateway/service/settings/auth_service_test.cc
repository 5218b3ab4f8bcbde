// The Auth service end to end: a real gRPC client, simulated devices over TCP
// and TLS, the record each device takes, the order of the family groups, and
// the exact texts and status codes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "support/settings/settings_fixture.h"
#include "util/conv/record.h"

namespace settingstest {
namespace settings_auth_service_test {

namespace data = proto::command::config::data;
namespace api = ruvo::auth;

// Three schedules: modes 2, 11 and 255 with IDs 1, 2 and 9. The record tests below find only mode
// 2 in the legacy record and only mode 11 in the extended one, so 255 lands in neither.
api::AuthConfig Schedules() {
  api::AuthConfig c;
  for (auto [mode, id] : {std::pair{2, 1u}, {11, 2u}, {255, 9u}}) {
    auto* s = c.add_authschedules();
    s->set_mode(static_cast<api::AuthMode>(mode));
    s->set_scheduleid(id);
  }
  return c;
}

class AuthServiceWithDevices : public SettingsTest {
 protected:
  // A: type 29 reporting no extended authentication; B: type 8 reporting it.
  simdev::SimDevice& ConnectA() { return ConnectWith(901, 29, 0); }
  simdev::SimDevice& ConnectB() { return ConnectWith(902, 8, 1); }

  // block_store lets a later GetConfig return what SetConfig stored, which
  // TenOperatorsAreWrittenAndReadBack relies on.
  simdev::SimDevice& ConnectWith(uint32_t id, uint32_t type, int extended_mode) {
    simdev::Options o;
    o.id = id;
    o.type = type;
    o.extended_mode = extended_mode;
    o.block_store = true;
    return Connect(o);
  }

  // Set and SetMulti return only the status; the responses are dropped.
  grpc::Status Set(uint32_t id, const api::AuthConfig& config) {
    api::SetConfigRequest req;
    req.set_deviceid(id);
    *req.mutable_config() = config;
    api::SetConfigResponse resp;
    return CallOn(auth(), &api::Auth::Stub::SetConfig, req, &resp);
  }

  grpc::Status SetMulti(std::initializer_list<uint32_t> ids, const api::AuthConfig& config) {
    api::SetConfigMultiRequest req;
    for (uint32_t id : ids) {
      req.add_deviceids(id);
    }
    *req.mutable_config() = config;
    api::SetConfigMultiResponse resp;
    return CallOn(auth(), &api::Auth::Stub::SetConfigMulti, req, &resp);
  }
};

// A, without extended authentication, takes SET_CONFIG with Param2 0x20 and 460 payload bytes. B
// takes SET_CONFIG_EX with Param2 0x1 and 1160 bytes. Neither device gets the other command.
TEST_P(AuthServiceWithDevices, SetConfigChoosesTheRecordByCapability) {
  auto& a = ConnectA();
  auto& b = ConnectB();
  ASSERT_TRUE(Set(901, Schedules()).ok());
  ASSERT_TRUE(Set(902, Schedules()).ok());

  simdev::Received got;
  ASSERT_TRUE(a.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  EXPECT_EQ(got.header.Param2, 0x20u);
  EXPECT_EQ(got.header.PayloadSize, 460u);
  data::KXAuthConfig legacy;
  legacy.AuthSchedules[2] = 1;
  EXPECT_EQ(RecordOf(got), util::conv::ToBytes(legacy));
  EXPECT_EQ(a.CountReceived(Command::KX_CMD_SET_CONFIG_EX), 0u);

  ASSERT_TRUE(b.ExpectCommand(Command::KX_CMD_SET_CONFIG_EX, 5s, &got));
  EXPECT_EQ(got.header.Param2, 0x1u);
  EXPECT_EQ(got.header.PayloadSize, 1160u);
  data::KXAuthConfigEx ex;
  ex.ExtAuthSchedules[11] = 2;
  Bytes rec = RecordOf(got);
  EXPECT_EQ(rec, util::conv::ToBytes(ex));
  // Slots are 4 bytes wide: mode 11 sits at 11 * 4 = 44, just as mode 2 sits at byte 8 of the
  // legacy record.
  EXPECT_EQ(rec[44], 2);
  EXPECT_EQ(b.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);
}

// B is read with GET_CONFIG_EX. Of its non-zero slots, slot 3 is skipped, and 12 and 30 come back
// in ascending mode order although 30 was set first.
TEST_P(AuthServiceWithDevices, GetConfigReadsTheExtendedRecordAndReportsNonZeroSlotsAscending) {
  auto& b = ConnectB();
  data::KXAuthConfigEx ex;
  ex.ExtAuthSchedules[30] = 5;
  ex.ExtAuthSchedules[12] = 3;
  ex.ExtAuthSchedules[3] = 8;  // a legacy slot: never read from this record
  ex.APB.UseGlobalAPB = 2;
  ex.Options.MatchTimeout = 44;
  b.StoreBlock(Command::KX_CMD_GET_CONFIG_EX, 902, 0x1, util::conv::ToBytes(ex));
  api::GetConfigRequest req;
  req.set_deviceid(902);
  api::GetConfigResponse resp;
  grpc::Status s = CallOn(auth(), &api::Auth::Stub::GetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_TRUE(b.ExpectCommand(Command::KX_CMD_GET_CONFIG_EX, 5s));
  ASSERT_EQ(resp.config().authschedules_size(), 2);
  EXPECT_EQ(resp.config().authschedules(0).mode(), 12);
  EXPECT_EQ(resp.config().authschedules(0).scheduleid(), 3u);
  EXPECT_EQ(resp.config().authschedules(1).mode(), 30);
  EXPECT_FALSE(resp.config().useglobalapb()) << "a flag byte 2";
  EXPECT_EQ(resp.config().matchtimeout(), 44u);
}

TEST_P(AuthServiceWithDevices, MultiWritesTheExtendedFamilyFirstThenTheLegacyOne) {
  auto& a = ConnectA();
  auto& b = ConnectB();
  using Clock = std::chrono::steady_clock;
  // When each device received its write; A answers only after kDelay.
  std::atomic<Clock::rep> a_got{0}, b_got{0};
  constexpr auto kDelay = std::chrono::milliseconds(300);
  // The write's arrival time is recorded here, and the reply is held back for kDelay.
  a.Respond(Command::KX_CMD_SET_CONFIG_EX, [&](const proto::packet::PacketHeader&, const Bytes&) {
    a_got = Clock::now().time_since_epoch().count();
    Reply r;
    r.delay = kDelay;
    return r;
  });
  b.Respond(Command::KX_CMD_SET_CONFIG, [&](const proto::packet::PacketHeader&, const Bytes&) {
    b_got = Clock::now().time_since_epoch().count();
    return Reply{};
  });
  grpc::Status s = SetMulti({901, 902}, Schedules());
  ASSERT_TRUE(s.ok()) << s.error_message();
  simdev::Received got;
  ASSERT_TRUE(a.ExpectCommand(Command::KX_CMD_SET_CONFIG_EX, 5s, &got));
  EXPECT_EQ(RecordOf(got)[44], 2) << "slot 11 of the extended record";
  ASSERT_TRUE(b.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  EXPECT_EQ(RecordOf(got)[8], 1) << "slot 2 of the legacy record";
  ASSERT_NE(a_got.load(), 0);
  // B's write arriving at least 300 ms after A's shows the second group of writes starts only once
  // the first group's reply has come back.
  EXPECT_GE(Clock::duration(b_got.load() - a_got.load()), kDelay);
}

// With none of 901 to 903 connected, each ID gets its own code 5 entry, in the order of the
// request.
TEST_P(AuthServiceWithDevices, MultiWithoutConnectedDevicesListsEachAsNotFound) {
  grpc::Status s = SetMulti({901, 902, 903}, Schedules());
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "0 successes, 3 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].deviceid(), 901 + i);
    EXPECT_EQ(entries[i].code(), 5);
    EXPECT_EQ(entries[i].msg(), "Not found");
  }
}

// An empty ID list is OK here, and A receives neither SET_CONFIG nor SET_CONFIG_EX.
TEST_P(AuthServiceWithDevices, MultiOfNoDeviceSucceedsWithNothingSent) {
  auto& a = ConnectA();
  EXPECT_TRUE(SetMulti({}, Schedules()).ok());
  EXPECT_EQ(a.CountReceived(Command::KX_CMD_SET_CONFIG) + a.CountReceived(Command::KX_CMD_SET_CONFIG_EX), 0u);
}

// Slave 951 of A is reached over A's connection, with header DeviceID 951 and the same 0x20 record
// that A itself takes.
TEST_P(AuthServiceWithDevices, MultiReachesASlaveWithTheLegacyRecordThroughItsParent) {
  auto& a = ConnectA();
  graph_->manager.AddSlave({{901, {951}, {}}});
  grpc::Status s = SetMulti({951}, Schedules());
  ASSERT_TRUE(s.ok()) << s.error_message();
  simdev::Received got;
  ASSERT_TRUE(a.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  EXPECT_EQ(got.header.DeviceID, 951u);
  EXPECT_EQ(got.header.Param2, 0x20u);
}

// 999 is never connected, so these refusals come from validation alone. Ten operators is the
// bound, so 11 fails.
TEST_P(AuthServiceWithDevices, RefusedConfigsNeverReachALookup) {
  ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                api::SetConfigMultiResponse>(auth(), 999, static_cast<const api::AuthConfig*>(nullptr),
                                             "Auth config should not be null");
  api::AuthConfig eleven;
  for (int i = 0; i < 11; ++i) {
    eleven.add_operators()->set_userid("op");
  }
  ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                api::SetConfigMultiResponse>(auth(), 999, &eleven, "Too many operators: 11 > 10");
}

// Ten operators pass and read back in order with their levels. A has block_store, so GetConfig
// returns what was written.
TEST_P(AuthServiceWithDevices, TenOperatorsAreWrittenAndReadBack) {
  ConnectA();
  api::AuthConfig ten;
  for (int i = 0; i < 10; ++i) {
    auto* op = ten.add_operators();
    op->set_userid("op" + std::to_string(i));
    op->set_level(api::OPERATOR_LEVEL_CONFIG);
  }
  ASSERT_TRUE(Set(901, ten).ok());
  api::GetConfigRequest req;
  req.set_deviceid(901);
  api::GetConfigResponse resp;
  ASSERT_TRUE(CallOn(auth(), &api::Auth::Stub::GetConfig, req, &resp).ok());
  ASSERT_EQ(resp.config().operators_size(), 10);
  EXPECT_EQ(resp.config().operators(9).userid(), "op9");
  EXPECT_EQ(resp.config().operators(9).level(), api::OPERATOR_LEVEL_CONFIG);
}

INSTANTIATE_TEST_SUITE_P(Links, AuthServiceWithDevices, testing::Bool(), servicetest::LinkName);

}  // namespace settings_auth_service_test
}  // namespace settingstest
