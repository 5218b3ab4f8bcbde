// The TNA service end to end: a real gRPC client, simulated devices over TCP
// and TLS, the exact records, log requests, texts and status codes.

#include <gtest/gtest.h>

#include <string>

#include "support/event/event_bytes.h"
#include "support/settings/settings_fixture.h"
#include "util/conv/record.h"

namespace settingstest {
namespace settings_tna_service_test {

namespace data = proto::command::config::data;
namespace api = ruvo::tna;
using eventtest::ExtRecord;

using TNAServiceTest = SettingsTest;

// Each label slot is 48 bytes, so label n starts at 84 + 48n.
constexpr size_t kLabelAt = 84;  // TNALabel[0] in the record

// From the stored bytes, mode 2 reads as BY_SCHEDULE and key 3 as KEY_3. TNARequired 2 reads as
// false, since only 1 counts as true.
TEST_P(TNAServiceTest, ARecordWithoutLabelsReadsAsSixteenEmptyLabelsAndSchedules) {
  auto& dev = ConnectStore(7);
  data::KXTNAConfig record;
  record.TNAInfo.TNAMode = 2;
  record.TNAInfo.TNAKey = 3;
  record.TNAInfo.TNARequired = 2;
  record.TNAInfo.TNASchedule[15] = 9;
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG, 7, 0x200000, util::conv::ToBytes(record));

  api::GetConfigRequest req;
  req.set_deviceid(7);
  api::GetConfigResponse resp;
  grpc::Status s = CallOn(tna(), &api::TNA::Stub::GetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.config().mode(), api::BY_SCHEDULE);
  EXPECT_EQ(resp.config().key(), api::KEY_3);
  EXPECT_FALSE(resp.config().isrequired()) << "TNARequired 2";
  // The reply carries 16 schedules and 16 labels, and labels left as zeros read as empty strings.
  ASSERT_EQ(resp.config().schedules_size(), 16);
  EXPECT_EQ(resp.config().schedules(15), 9u);
  ASSERT_EQ(resp.config().labels_size(), 16);
  for (const std::string& label : resp.config().labels()) {
    EXPECT_EQ(label, "");
  }
}

TEST_P(TNAServiceTest, SetConfigWritesAFreshBlockThatReadsBack) {
  auto& dev = ConnectStore(7);
  const std::string long_label(60, 'L');
  api::SetConfigRequest req;
  req.set_deviceid(7);
  api::TNAConfig* c = req.mutable_config();
  // Only the low byte of 260 is kept: 260 - 256 = 4, which reads back as FIXED.
  c->set_mode(static_cast<api::Mode>(260));
  c->set_isrequired(true);
  for (uint32_t v : {11u, 12u, 13u}) {
    c->add_schedules(v);
  }
  // Labels fill slots in order. The empty label leaves slot 0 zero, " abcde " is stored trimmed as
  // "abcde", and the 60-byte label is cut to 48 bytes.
  c->add_labels("");
  c->add_labels(" abcde ");
  c->add_labels(long_label);
  api::SetConfigResponse resp;
  grpc::Status s = CallOn(tna(), &api::TNA::Stub::SetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();

  simdev::Received got = NextWrite(dev);
  EXPECT_EQ(got.header.Param2, 0x200000u);
  // Param2 0x200000 selects the TNA block. The 916-byte payload is the 900-byte record plus 16
  // bytes.
  EXPECT_EQ(got.header.PayloadSize, 916u);
  Bytes rec = RecordOf(got);
  ASSERT_EQ(rec.size(), 900u);
  // Every field not set here stays zero, because the block is built fresh rather than merged with
  // what the device holds.
  data::KXTNAConfig expected;
  expected.TNAInfo.TNAMode = 4;
  expected.TNAInfo.TNARequired = 1;
  expected.TNAInfo.TNASchedule[0] = 11;
  expected.TNAInfo.TNASchedule[1] = 12;
  expected.TNAInfo.TNASchedule[2] = 13;
  Bytes want = util::conv::ToBytes(expected);
  std::copy_n("abcde", 5, want.begin() + kLabelAt + 48);
  std::copy_n(long_label.begin(), 48, want.begin() + kLabelAt + 96);
  EXPECT_EQ(rec, want);

  api::GetConfigRequest get;
  get.set_deviceid(7);
  api::GetConfigResponse back;
  ASSERT_TRUE(CallOn(tna(), &api::TNA::Stub::GetConfig, get, &back).ok());
  EXPECT_EQ(back.config().labels(1), "abcde");
  EXPECT_EQ(back.config().labels(2), long_label.substr(0, 48));
  EXPECT_EQ(back.config().mode(), api::FIXED);
  EXPECT_TRUE(back.config().isrequired());
}

// There are 16 schedule slots, so schedules 17 to 20 are dropped and the call still succeeds.
TEST_P(TNAServiceTest, TwentySchedulesWriteTheFirstSixteen) {
  auto& dev = ConnectStore(7);
  api::SetConfigRequest req;
  req.set_deviceid(7);
  for (uint32_t i = 1; i <= 20; ++i) {
    req.mutable_config()->add_schedules(i);
  }
  api::SetConfigResponse resp;
  ASSERT_TRUE(CallOn(tna(), &api::TNA::Stub::SetConfig, req, &resp).ok());
  auto rec = util::conv::FromBytes<data::KXTNAConfig>(RecordOf(NextWrite(dev)));
  ASSERT_TRUE(rec.ok());
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(rec->TNAInfo.TNASchedule[i], i + 1);
  }
}

TEST_P(TNAServiceTest, ALabelCutInsideACharacterReadsBackWithoutIt) {
  ConnectStore(7);
  api::SetConfigRequest req;
  req.set_deviceid(7);
  // The 48-byte cut keeps 47 'a' bytes plus the first byte of the two-byte é. On read, that lone
  // 0xC3 is dropped rather than replaced.
  req.mutable_config()->add_labels(std::string(47, 'a') + "\xC3\xA9");  // é across byte 48
  api::SetConfigResponse resp;
  ASSERT_TRUE(CallOn(tna(), &api::TNA::Stub::SetConfig, req, &resp).ok());
  api::GetConfigRequest get;
  get.set_deviceid(7);
  api::GetConfigResponse back;
  ASSERT_TRUE(CallOn(tna(), &api::TNA::Stub::GetConfig, get, &back).ok());
  EXPECT_EQ(back.config().labels(0), std::string(47, 'a'));
}

// Device 5 is not connected, yet the refusal is the null-config text, so validation comes first.
TEST_P(TNAServiceTest, SetCallsWithoutConfigAreRefusedBeforeAnyLookup) {
  ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                api::SetConfigMultiResponse>(tna(), 5, static_cast<const api::TNAConfig*>(nullptr),
                                             "TNA config should not be null");
}

// The empty config passes validation, and the call then fails because device 5 is not connected.
TEST_P(TNAServiceTest, MultiWithNoDeviceConnectedIsNoDeviceFound) {
  api::SetConfigMultiRequest req;
  req.add_deviceids(5);
  req.mutable_config();
  api::SetConfigMultiResponse resp;
  grpc::Status s = CallOn(tna(), &api::TNA::Stub::SetConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

// The extended log record of the TNA and job-code reads.
Bytes TNARecord(uint32_t id, uint16_t code, uint8_t key) {
  // Each record gets timestamp 100 + id, user "u" + id and the given key; the test below checks
  // 106 and "u6".
  return ExtRecord(id).Info(100 + id, 7, code).User("u" + std::to_string(id)).Key(key).Build();
}

TEST_P(TNAServiceTest, TNALogSendsTheLongReadAndSplitsEventCodes) {
  auto& dev = Connect(7);
  // Timeouts are short and the reply is delayed by two command timeouts, yet the read succeeds.
  // This log read therefore waits longer than plain commands do.
  ShortTimeouts();
  Reply reply;
  // Record 5 has key 0 and is absent from both results.
  reply.payload = eventtest::Join({TNARecord(5, 0x1000, 0), TNARecord(6, 0x1302, 3), TNARecord(7, 0x3201, 1)});
  reply.delay = std::chrono::milliseconds(2 * kCmdMs);  // only the long class waits this long
  dev.Script(Command::KX_CMD_GET_LOG_EXT, reply);
  // The filter names user u5 and KEY_9, which neither returned event matches. The same two events
  // come back with and without it.
  for (bool with_filter : {true, false}) {
    api::GetTNALogRequest req;
    req.set_deviceid(7);
    req.set_starteventid(5);
    req.set_maxnumoflog(10);
    if (with_filter) {
      req.mutable_filter()->add_userids("u5");
      req.mutable_filter()->add_tnakeys(api::KEY_9);
    }
    api::GetTNALogResponse resp;
    grpc::Status s = CallOn(tna(), &api::TNA::Stub::GetTNALog, req, &resp);
    ASSERT_TRUE(s.ok()) << s.error_message();
    ASSERT_EQ(resp.tnaevents_size(), 2);
    const api::TNALog& a = resp.tnaevents(0);
    EXPECT_EQ(a.id(), 6u);
    // 0x1302 is split into 4864 (0x1300) with sub 2, while 0x3201 stays whole as 12801 with sub 0.
    EXPECT_EQ(a.eventcode(), 4864u);
    EXPECT_EQ(a.subcode(), 2u);
    EXPECT_EQ(a.tnakey(), api::KEY_3);
    EXPECT_EQ(a.userid(), "u6");
    EXPECT_EQ(a.timestamp(), 106u);
    EXPECT_EQ(a.deviceid(), 7u);
    const api::TNALog& b = resp.tnaevents(1);
    EXPECT_EQ(b.id(), 7u);
    EXPECT_EQ(b.eventcode(), 12801u);
    EXPECT_EQ(b.subcode(), 0u);
    EXPECT_EQ(b.tnakey(), api::KEY_1);
    simdev::Received got;
    ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_LOG_EXT, 5s, &got));
    // TNA reads use header Code 0x0043, with Param1 4 for start id 5 and Param2 4096.
    EXPECT_EQ(got.header.Code, 0x0043);
    EXPECT_EQ(got.header.Param1, 4u);
    EXPECT_EQ(got.header.Param2, 4096u);
  }
}

TEST_P(TNAServiceTest, JobCodeLogKeepsAZeroJobCode) {
  auto& dev = Connect(7);
  Reply reply;
  // Record 4 has no job part and is left out, while record 3's job code 0 is kept as a real value.
  reply.payload = eventtest::Join({ExtRecord(3).Info(1, 7, 0x1301).User("a").U32Part(0x80, 0).Build(),
                                   ExtRecord(4).Info(2, 7, 0x1000).User("b").Build(),
                                   ExtRecord(5).Info(3, 7, 0x4504).User("c\xFF").U32Part(0x80, 77).Build()});
  dev.Script(Command::KX_CMD_GET_LOG_EXT, reply);
  api::GetJobCodeLogRequest req;
  req.set_deviceid(7);
  api::GetJobCodeLogResponse resp;
  grpc::Status s = CallOn(tna(), &api::TNA::Stub::GetJobCodeLog, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_EQ(resp.jobcodeevents_size(), 2);
  EXPECT_EQ(resp.jobcodeevents(0).id(), 3u);
  EXPECT_EQ(resp.jobcodeevents(0).jobcode(), 0u);
  EXPECT_EQ(resp.jobcodeevents(1).jobcode(), 77u);
  EXPECT_EQ(resp.jobcodeevents(1).eventcode(), 0x4500u);
  EXPECT_EQ(resp.jobcodeevents(1).subcode(), 4u);
  // 0xFF is not valid UTF-8, so it reads back as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(resp.jobcodeevents(1).userid(), "c\xEF\xBF\xBD");
  simdev::Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_LOG_EXT, 5s, &got));
  // Job-code reads use Code 0x0083. No maxnumoflog is set here, and Param2 is 0.
  EXPECT_EQ(got.header.Code, 0x0083);
  EXPECT_EQ(got.header.Param2, 0u);
}

TEST_P(TNAServiceTest, AUserIDCutShortFailsTheRead) {
  auto& dev = Connect(7);
  Reply reply;
  // The expected text shows the short user-id part failing the conversion, with each layer putting
  // its own text in front of the error.
  reply.payload = ExtRecord(5).Info(1, 7, 0x1000).Part(0x2, Bytes(10, 'x')).Build(48);
  dev.Script(Command::KX_CMD_GET_LOG_EXT, reply);
  api::GetTNALogRequest req;
  req.set_deviceid(7);
  api::GetTNALogResponse resp;
  grpc::Status s = CallOn(tna(), &api::TNA::Stub::GetTNALog, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Cannot get TNA log: Cannot convert the tna event: Cannot read user ID");
}

TEST_P(TNAServiceTest, AFullFirstPageAsksForTheNextAfterItsLastID) {
  auto& dev = Connect(7);
  dev.Respond(Command::KX_CMD_GET_LOG_EXT, [](const proto::packet::PacketHeader& h, const Bytes&) {
    Reply r;
    // No start id is set, so the first request has Param1 0 and gets a full page of Param2
    // records. Every later request gets 3 records.
    const uint32_t n = h.Param1 == 0 ? h.Param2 : 3;  // a full page, then a short one
    for (uint32_t i = 1; i <= n; ++i) {
      // Keys alternate with i % 2, so only records with odd i, which have key 1, are returned.
      Bytes b = TNARecord(h.Param1 + i, 0x1000, i % 2);
      r.payload.insert(r.payload.end(), b.begin(), b.end());
    }
    return r;
  });
  api::GetTNALogRequest req;
  req.set_deviceid(7);
  req.set_maxnumoflog(5000);
  api::GetTNALogResponse resp;
  grpc::Status s = CallOn(tna(), &api::TNA::Stub::GetTNALog, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  // The first page holds 5000 records, 2500 of them with key 1. The second page has ids 5001 to
  // 5003 with keys 1, 0, 1, adding 2 for 2502 in all. Being short, it ends the read.
  EXPECT_EQ(resp.tnaevents_size(), 2500 + 2);
  simdev::Received first, second;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_LOG_EXT, 5s, &first));
  // Param2 carries the maxnumoflog of 5000.
  EXPECT_EQ(first.header.Param2, 5000u);
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_LOG_EXT, 5s, &second));
  // The next request starts after the last id of the full page: 0 + 5000.
  EXPECT_EQ(second.header.Param1, 5000u);
}

INSTANTIATE_TEST_SUITE_P(Links, TNAServiceTest, testing::Bool(), servicetest::LinkName);

}  // namespace settings_tna_service_test
}  // namespace settingstest
