// The VOIP and RTSP services end to end: a real gRPC client, simulated
// devices over TCP and TLS, the record each device takes, text trimming and
// full-width texts, narrowed numbers, the capability split of a Multi write,
// and secrets kept out of the log.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "proto/command/config/data/voip.h"
#include "support/service/certs.h"
#include "support/settings/settings_fixture.h"
#include "util/conv/record.h"
#include "util/log/log.h"

namespace settingstest {
namespace settings_voip_rtsp_service_test {

namespace data = proto::command::config::data;
namespace voip = ruvo::voip;
namespace rtsp = ruvo::rtsp;
using test_support::service::LogCapture;

// Builds n lowercase letters cycling a to z, so Letters(40) is the alphabet followed by a to n,
// and Letters(32) is the alphabet followed by a to f, with no zero byte in either.
std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(static_cast<char>('a' + i % 26));
  }
  return s;
}

// Copies the bytes [offset, offset + width) of a record; the caller must keep offset + width
// within the record's size.
Bytes Field(const Bytes& record, size_t offset, size_t width) {
  return Bytes(record.begin() + offset, record.begin() + offset + width);
}

// The text's bytes zero-filled up to width. A text longer than width is cut to width, and one
// exactly width long gets no terminating zero.
Bytes Padded(const std::string& text, size_t width) {
  Bytes b(text.begin(), text.end());
  b.resize(width, 0);
  return b;
}

class VoipRtspService : public SettingsTest {
 protected:
  // Restores the info level after each test, so the trace level set by the log test does not carry
  // into later tests.
  void TearDown() override {
    util::log::SetLogLevel(util::log::kInfo);
    SettingsTest::TearDown();
  }

  simdev::SimDevice& ConnectVoip(uint32_t id, bool extended) {
    simdev::Options o;
    o.id = id;
    o.block_store = true;
    o.extended_mode = 0;  // a readable capability record
    // Selects which VoIP record the simulated device reports it supports: the extended one when
    // true, the legacy one when false.
    o.voip_ex = extended;
    return Connect(o);
  }

  grpc::Status SetVoip(uint32_t id, const voip::VOIPConfig& config) {
    voip::SetConfigRequest req;
    req.set_deviceid(id);
    *req.mutable_config() = config;
    voip::SetConfigResponse resp;
    return CallOn(this->voip(), &voip::VOIP::Stub::SetConfig, req, &resp);
  }
  grpc::Status GetVoip(uint32_t id, voip::GetConfigResponse* resp) {
    voip::GetConfigRequest req;
    req.set_deviceid(id);
    return CallOn(this->voip(), &voip::VOIP::Stub::GetConfig, req, resp);
  }
  // An empty ids list sends a Multi request with no device IDs, which the Multi test expects to
  // succeed.
  grpc::Status SetVoipMulti(std::initializer_list<uint32_t> ids, const voip::VOIPConfig& config) {
    voip::SetConfigMultiRequest req;
    for (uint32_t id : ids) {
      req.add_deviceids(id);
    }
    *req.mutable_config() = config;
    voip::SetConfigMultiResponse resp;
    return CallOn(this->voip(), &voip::VOIP::Stub::SetConfigMulti, req, &resp);
  }
  grpc::Status SetRtsp(uint32_t id, const rtsp::RTSPConfig& config) {
    rtsp::SetConfigRequest req;
    req.set_deviceid(id);
    *req.mutable_config() = config;
    rtsp::SetConfigResponse resp;
    return CallOn(this->rtsp(), &rtsp::RTSP::Stub::SetConfig, req, &resp);
  }
  grpc::Status GetRtsp(uint32_t id, rtsp::GetConfigResponse* resp) {
    rtsp::GetConfigRequest req;
    req.set_deviceid(id);
    return CallOn(this->rtsp(), &rtsp::RTSP::Stub::GetConfig, req, resp);
  }

  // Waits until the gateway has dropped `id`'s connection.
  void WaitGone(uint32_t id) {
    // Polls every 5 ms for up to 5 s; the assertion after the loop fails the test if the gateway
    // still holds the connection.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (graph_->manager.GetConn(id).ok() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(graph_->manager.GetConn(id).ok());
  }
};

// The shared input for the VoIP tests, with values chosen to overflow or be trimmed: port 70000,
// speaker volume 300, a 40-letter number, a 150-byte description, and a server URL with spaces
// around it.
voip::VOIPConfig SampleVoip() {
  voip::VOIPConfig c;
  c.set_serverurl(" sip.example.test ");
  c.set_serverport(70000);
  c.set_userid("door-7");
  c.set_userpw("voip-Pa55-word");
  c.set_enabled(true);
  c.set_exitbutton(3);
  c.set_dtmfmode(2);
  auto* p = c.add_phones();
  p->set_phonenumber(Letters(40));
  p->set_description(std::string(150, 'd'));
  c.add_phones()->set_phonenumber("1002");
  c.set_registrationduration(600);
  c.set_speakervolume(300);
  c.set_micvolume(40);
  c.set_authorizationcode("auth-C0de-9");
  c.set_showextensionnumber(true);
  c.set_useoutboundproxy(true);
  c.set_proxyurl("proxy.example.test");
  c.set_proxyport(5070);
  return c;
}

// ---------------------------------------------------------------------------
// RTSP.

TEST_P(VoipRtspService, RtspWritesTrimmedTextsAndNarrowedPortOnTheExtendedPair) {
  auto& dev = ConnectStore(71);
  rtsp::RTSPConfig c;
  c.set_userid("  abcdefgh  ");
  c.set_userpw(Letters(40));
  c.set_serverurl("rtsp.example.test");
  // 70000 does not fit in 16 bits and is written as 70000 - 65536 = 4464 (0x1170).
  c.set_serverport(70000);
  c.set_enabled(true);
  ASSERT_TRUE(SetRtsp(71, c).ok());
  simdev::Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG_EX, 5s, &got));
  EXPECT_EQ(got.header.Param2, 0x80u);
  // The payload is 16 bytes longer than the 356-byte record that RecordOf returns.
  EXPECT_EQ(got.header.PayloadSize, 372u);
  Bytes rec = RecordOf(got);
  ASSERT_EQ(rec.size(), 356u);
  // Layout: user ID at 0, password at 32, server URL at 64, each zero-padded; port at 320 and the
  // enabled byte at 322.
  EXPECT_EQ(Field(rec, 0, 32), Padded("abcdefgh", 32));
  // Letters(40) is cut to the field's 32 bytes, leaving no room for a terminating zero.
  EXPECT_EQ(Field(rec, 32, 32), Padded(Letters(32), 32)) << "a full field has no zero byte";
  EXPECT_EQ(Field(rec, 64, 256), Padded("rtsp.example.test", 256));
  // The port is little-endian: 4464 = 0x1170 gives 0x70 then 0x11.
  EXPECT_EQ(rec[320], 0x70);
  EXPECT_EQ(rec[321], 0x11);
  EXPECT_EQ(rec[322], 1);

  rtsp::GetConfigResponse resp;
  ASSERT_TRUE(GetRtsp(71, &resp).ok());
  EXPECT_EQ(resp.config().userid(), "abcdefgh");
  EXPECT_EQ(resp.config().userpw(), Letters(32));
  EXPECT_EQ(resp.config().serverurl(), "rtsp.example.test");
  EXPECT_EQ(resp.config().serverport(), 4464u);
  EXPECT_TRUE(resp.config().enabled());

  // Empty texts and a false switch: every byte zero but the port.
  rtsp::RTSPConfig empty;
  empty.set_serverport(554);
  ASSERT_TRUE(SetRtsp(71, empty).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG_EX, 5s, &got));
  Bytes want(356, 0);
  // 554 = 0x022A is stored little-endian as 0x2A, 0x02.
  want[320] = 0x2A;
  want[321] = 0x02;
  EXPECT_EQ(RecordOf(got), want);
}

// Checks that the reader stops text at the first zero byte, drops a trailing incomplete UTF-8
// sequence, and maps only the value 1 to enabled.
TEST_P(VoipRtspService, RtspReadsDeviceTextAsValidUtf8AndOnlyTheByteOneAsEnabled) {
  auto& dev = ConnectStore(72);
  Bytes rec(356, 0);
  const std::string addr = "rtsp://cam.local:554";  // 20 bytes
  std::copy(addr.begin(), addr.end(), rec.begin() + 64);
  rec[32] = 'p';
  // 0xC3 is a UTF-8 lead byte with no continuation byte after it, so the password reads as "p".
  rec[33] = 0xC3;  // a partial character at the end
  // Any value other than 1 reads as disabled, including 2.
  rec[322] = 2;
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG_EX, 72, 0x80, rec);
  rtsp::GetConfigResponse resp;
  grpc::Status s = GetRtsp(72, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.config().serverurl(), addr);
  EXPECT_EQ(resp.config().userid(), "");
  EXPECT_EQ(resp.config().userpw(), "p");
  EXPECT_FALSE(resp.config().enabled());
}

// Device 999 is never connected, so the refusal must come from request validation alone.
TEST_P(VoipRtspService, RtspRefusesAMissingConfigBeforeTheLookup) {
  ExpectRefused<rtsp::SetConfigRequest, rtsp::SetConfigResponse, rtsp::SetConfigMultiRequest,
                rtsp::SetConfigMultiResponse>(rtsp(), 999, static_cast<const rtsp::RTSPConfig*>(nullptr),
                                              "Config should not be null");
}

// ---------------------------------------------------------------------------
// VoIP.

TEST_P(VoipRtspService, VoipChoosesTheRecordByCapabilityBit7) {
  auto& ext = ConnectVoip(73, true);
  auto& legacy = ConnectVoip(74, false);
  ASSERT_TRUE(SetVoip(73, SampleVoip()).ok());
  ASSERT_TRUE(SetVoip(74, SampleVoip()).ok());

  simdev::Received got;
  ASSERT_TRUE(ext.ExpectCommand(Command::KX_CMD_SET_CONFIG_EX, 5s, &got));
  // Extended devices take SET_CONFIG_EX with Param2 0x100, and legacy devices take SET_CONFIG with
  // Param2 0x40000.
  EXPECT_EQ(got.header.Param2, 0x100u);
  auto joined = ext.JoinedRequests(Command::KX_CMD_SET_CONFIG_EX);
  ASSERT_EQ(joined.size(), 1u);
  ASSERT_EQ(joined[0].payload.size(), 27296u);
  Bytes rec = RecordOf(joined[0]);
  EXPECT_EQ(rec[0], 1) << "Enabled first";
  EXPECT_EQ(rec[1], 1);
  // The registration duration 600 = 0x0258, little-endian.
  EXPECT_EQ(Field(rec, 2, 2), (Bytes{0x58, 0x02}));
  EXPECT_EQ(Field(rec, 4, 256), Padded("sip.example.test", 256)) << "trimmed";
  EXPECT_EQ(Field(rec, 260, 2), (Bytes{0x70, 0x11}));
  // The one-byte volume keeps 300 mod 256 = 44.
  EXPECT_EQ(rec[262], 44) << "speaker volume 300";
  EXPECT_EQ(rec[263], 40);
  EXPECT_EQ(Field(rec, 296, 32), Padded("voip-Pa55-word", 32));
  EXPECT_EQ(Field(rec, 328, 32), Padded("auth-C0de-9", 32)) << "the authorisation code is written";
  EXPECT_EQ(Field(rec, 360, 256), Padded("proxy.example.test", 256));
  // The proxy port 5070 = 0x13CE, little-endian.
  EXPECT_EQ(Field(rec, 616, 2), (Bytes{0xCE, 0x13}));
  EXPECT_EQ(rec[620], 3);
  EXPECT_EQ(rec[621], 2);
  // The extended record counts phones in one byte, while the legacy record uses four bytes at 328.
  EXPECT_EQ(rec[622], 2) << "one-byte phone count";
  EXPECT_EQ(rec[623], 1);
  // Phone entry 0 begins at 624 with a 32-byte number and then a 144-byte description. Entry 1
  // starts at 832, so each entry spans 208 bytes.
  EXPECT_EQ(Field(rec, 624, 32), Padded(Letters(32), 32));
  EXPECT_EQ(Field(rec, 656, 144), Padded(std::string(144, 'd'), 144));
  EXPECT_EQ(Field(rec, 832, 4), Padded("1002", 4)) << "entry 1 at 832";
  EXPECT_EQ(legacy.CountReceived(Command::KX_CMD_SET_CONFIG_EX), 0u);

  ASSERT_TRUE(legacy.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  EXPECT_EQ(got.header.Param2, 0x40000u);
  joined = legacy.JoinedRequests(Command::KX_CMD_SET_CONFIG);
  ASSERT_EQ(joined.size(), 1u);
  // The legacy payload is built from data::KXVoipConfig. Its expected value is compared whole, so
  // any extended field leaking into it would fail the check.
  ASSERT_EQ(joined[0].payload.size(), 7036u);
  data::KXVoipConfig want;
  want.ServerURL = "sip.example.test";
  want.ServerPort = 4464;
  want.UserID = "door-7";
  want.UserPW = "voip-Pa55-word";
  want.ExitButton = 3;
  want.DTMFMode = 2;
  want.Use = 1;
  want.NumPhoneBook = 2;
  want.Phonebook[0] = {Letters(40), std::string(150, 'd')};
  want.Phonebook[1].PhoneNumber = "1002";
  rec = RecordOf(joined[0]);
  EXPECT_EQ(rec, util::conv::ToBytes(want)) << "extended fields are not written to a legacy device";
  EXPECT_EQ(rec[324], 1) << "Use at 324";
  EXPECT_EQ(Field(rec, 328, 4), (Bytes{2, 0, 0, 0}));
  // In the legacy record entry 1 starts at 540, in the extended one at 832.
  EXPECT_EQ(Field(rec, 540, 4), Padded("1002", 4)) << "entry 1 at 540";
  EXPECT_EQ(ext.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);

  // Read back: full-width texts whole; extended fields empty from a legacy device.
  voip::GetConfigResponse resp;
  ASSERT_TRUE(GetVoip(74, &resp).ok());
  EXPECT_EQ(resp.config().serverurl(), "sip.example.test");
  ASSERT_EQ(resp.config().phones_size(), 2);
  // The number comes back as the 32 letters the field held, not the 40 that were sent.
  EXPECT_EQ(resp.config().phones(0).phonenumber(), Letters(32));
  EXPECT_EQ(resp.config().phones(0).description(), std::string(144, 'd'));
  // The legacy record has no speaker volume, authorisation code or proxy, so these read back as
  // zero, empty or false.
  EXPECT_EQ(resp.config().speakervolume(), 0u);
  EXPECT_EQ(resp.config().authorizationcode(), "");
  EXPECT_FALSE(resp.config().useoutboundproxy());
  ASSERT_TRUE(GetVoip(73, &resp).ok());
  EXPECT_EQ(resp.config().speakervolume(), 44u);
  EXPECT_EQ(resp.config().authorizationcode(), "auth-C0de-9");
  EXPECT_EQ(resp.config().proxyport(), 5070u);
  EXPECT_EQ(resp.config().registrationduration(), 600u);
  EXPECT_TRUE(resp.config().showextensionnumber());
}

TEST_P(VoipRtspService, VoipPhoneBooksAreBoundedBothWays) {
  auto& legacy = ConnectVoip(75, false);
  auto& ext = ConnectVoip(76, true);
  voip::VOIPConfig c;
  for (int i = 0; i < 33; ++i) {
    c.add_phones()->set_phonenumber(std::to_string(i));
  }
  // 33 phones is one over the 32-entry limit. ExpectRefused checks both the single and the Multi
  // request with this config.
  ExpectRefused<voip::SetConfigRequest, voip::SetConfigResponse, voip::SetConfigMultiRequest,
                voip::SetConfigMultiResponse>(voip(), 75, &c, "Too many phones: 33 > 32");
  ExpectRefused<voip::SetConfigRequest, voip::SetConfigResponse, voip::SetConfigMultiRequest,
                voip::SetConfigMultiResponse>(voip(), 75, static_cast<const voip::VOIPConfig*>(nullptr),
                                              "Config should not be null");
  // No capability query reaches the device, so the phone count and null checks run before the
  // device is consulted.
  EXPECT_EQ(legacy.CountReceived(Command::KX_CMD_GET_DEVICE_CAPABILITY), 0u) << "validation comes first";
  c.mutable_phones()->RemoveLast();
  ASSERT_TRUE(SetVoip(75, c).ok());
  auto joined = legacy.JoinedRequests(Command::KX_CMD_SET_CONFIG);
  ASSERT_EQ(joined.size(), 1u);
  // Exactly 32 phones is accepted and written as the four-byte little-endian count 32.
  EXPECT_EQ(Field(RecordOf(joined[0]), 328, 4), (Bytes{32, 0, 0, 0}));

  // A device claiming more phones than its slots reads as its slots.
  data::KXVoipConfig many;
  // On a read the count is clamped to the record's slots: 40 gives 32 entries from a legacy
  // record, and 200 gives 128 from an extended one, with slot 127 still readable.
  many.NumPhoneBook = 40;
  legacy.StoreBlock(Command::KX_CMD_GET_CONFIG, 75, 0x40000, util::conv::ToBytes(many));
  voip::GetConfigResponse resp;
  ASSERT_TRUE(GetVoip(75, &resp).ok());
  EXPECT_EQ(resp.config().phones_size(), 32);
  data::KXVoipConfigExt many_ex;
  many_ex.NumPhoneBook = 200;
  many_ex.Phonebook[127].PhoneNumber = "last";
  ext.StoreBlock(Command::KX_CMD_GET_CONFIG_EX, 76, 0x100, util::conv::ToBytes(many_ex));
  ASSERT_TRUE(GetVoip(76, &resp).ok());
  ASSERT_EQ(resp.config().phones_size(), 128);
  EXPECT_EQ(resp.config().phones(127).phonenumber(), "last");
}

TEST_P(VoipRtspService, VoipMultiWritesExtendedThenLegacyAndListsTheUnreachable) {
  auto& one = ConnectVoip(1, true);
  ConnectVoip(2, false);
  voip::GetConfigResponse resp;
  (void)GetVoip(2, &resp);  // its capability is now known (the device holds no block)
  // Closes device 2, the last connected. Its capability was read by the GetVoip call just above,
  // so the Multi write will find it known but unreachable.
  devices_.back()->Close();
  WaitGone(2);

  grpc::Status s = SetVoipMulti({1, 2, 3}, SampleVoip());
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // Device 3 was never connected and device 2 is gone, so both count as failures and only device 1
  // succeeds.
  EXPECT_EQ(s.error_message(), "1 successes, 2 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 2u);
  // Code 5 is gRPC's NOT_FOUND.
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  EXPECT_EQ(entries[1].deviceid(), 3u);
  EXPECT_EQ(entries[1].code(), 5);
  EXPECT_EQ(entries[1].msg(), "Not found");
  EXPECT_EQ(one.JoinedRequests(Command::KX_CMD_SET_CONFIG_EX).size(), 1u);

  // No ID: success, nothing sent.
  EXPECT_TRUE(SetVoipMulti({}, SampleVoip()).ok());
  EXPECT_EQ(one.JoinedRequests(Command::KX_CMD_SET_CONFIG_EX).size(), 1u);
}

TEST_P(VoipRtspService, VoipMultiOfDisconnectedLegacyDevicesListsEach) {
  ConnectVoip(4, false);
  ConnectVoip(5, false);
  voip::GetConfigResponse resp;
  (void)GetVoip(4, &resp);  // their capabilities are now known
  (void)GetVoip(5, &resp);
  // Closes both simulated devices after their capabilities were read, so both are known but
  // disconnected.
  devices_.clear();
  WaitGone(4);
  WaitGone(5);
  // The failure entries follow the order of the request's IDs (5 then 4), not numeric order.
  grpc::Status s = SetVoipMulti({5, 4}, SampleVoip());
  EXPECT_EQ(s.error_message(), "0 successes, 2 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 5u);
  EXPECT_EQ(entries[1].deviceid(), 4u);
}

TEST_P(VoipRtspService, NoPasswordOrAuthorisationCodeReachesATraceLog) {
  ConnectVoip(77, true);
  ConnectVoip(78, false);
  ConnectStore(79);
  LogCapture log;
  // Raises the level after the devices connect, so the capture covers only the writes and reads.
  // TearDown restores the info level.
  util::log::SetLogLevel(util::log::kTrace);
  ASSERT_TRUE(SetVoip(77, SampleVoip()).ok());
  ASSERT_TRUE(SetVoipMulti({77, 78}, SampleVoip()).ok());
  voip::GetConfigResponse resp;
  ASSERT_TRUE(GetVoip(77, &resp).ok());
  rtsp::RTSPConfig r;
  r.set_userpw("rtsp-Pa55-word");
  ASSERT_TRUE(SetRtsp(79, r).ok());
  rtsp::GetConfigResponse rresp;
  ASSERT_TRUE(GetRtsp(79, &rresp).ok());
  EXPECT_EQ(rresp.config().userpw(), "rtsp-Pa55-word");
  EXPECT_FALSE(log.Lines().empty());
  // The RTSP password comes back intact in the response but must not appear in any captured log
  // line.
  for (const char* secret : {"voip-Pa55-word", "auth-C0de-9", "rtsp-Pa55-word"}) {
    EXPECT_FALSE(log.Contains(secret)) << secret;
  }
}

// Runs every test twice, once per bool value; LinkName names the two instances.
INSTANTIATE_TEST_SUITE_P(Links, VoipRtspService, testing::Bool(), LinkName);

}  // namespace settings_voip_rtsp_service_test
}  // namespace settingstest
