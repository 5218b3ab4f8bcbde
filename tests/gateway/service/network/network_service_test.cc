// The Network service end to end (gRPC client → DefaultNetworkImpl →
// simulated device over TCP and TLS): the IP and WLAN records field by field,
// the validation texts, codec errors and the Multi convention.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/service/certs.h"
#include "support/service/service_fixture.h"
#include "support/settings/settings_fixture.h"
#include "util/log/log.h"

namespace settingstest {
namespace network_service_test {

using simdev::Received;
using Stub = ruvo::network::Network::Stub;
namespace api = ruvo::network;

using NetworkServiceTest = StubTest<&SettingsGraph::network>;

// Copies the text into b at offset with no terminator, so the caller's buffer must have room for
// it.
void PutText(Bytes& b, size_t offset, const std::string& text) { std::copy(text.begin(), text.end(), b.begin() + offset); }
// Writes v little-endian: the low byte first, then the high byte.
void PutU16(Bytes& b, size_t offset, uint16_t v) {
  b[offset] = static_cast<uint8_t>(v);
  b[offset + 1] = static_cast<uint8_t>(v >> 8);
}
// Reads width raw bytes, NULs included.
std::string Text(const Bytes& b, size_t offset, size_t width) {
  return std::string(b.begin() + offset, b.begin() + offset + width);
}

TEST_P(NetworkServiceTest, GetIPConfigMapsEveryField) {
  simdev::SimDevice& dev = Connect(7);
  Bytes ip(108, 0), ext(304, 0);
  ip[0] = 1;  // DEVICE_TO_SERVER
  // A value of 2 reads as false, so not every nonzero byte counts as true.
  ip[1] = 2;  // UseDHCP 2: not true
  ip[2] = 1;  // UseDNS
  PutText(ip, 4, "192.168.0.10");
  PutText(ip, 20, "192.168.0.1");
  PutText(ip, 36, "255.255.255.0");
  // Sixteen characters fill the field, so the reader must stop at the field's width rather than at
  // a NUL.
  PutText(ip, 52, "0123456789abcdef");  // fills the field: no NUL
  PutU16(ip, 68, 51211);
  PutU16(ip, 70, 51212);
  PutU16(ip, 72, 1500);
  // Byte 74 selects the baseband, and 1 maps to 100BASE-T.
  ip[74] = 1;
  PutU16(ip, 76, 51213);
  PutText(ext, 0, "8.8.8.8");
  // The URL ends at the first NUL, and the bytes after it are dropped.
  PutText(ext, 16, std::string("srv.example\0junk", 16));
  // The reply lists the extended block before the IP block, and the parse still maps both.
  dev.Script(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{0x400000, ext}, {0x4, ip}})});

  api::GetIPConfigRequest req;
  req.set_deviceid(7);
  api::GetIPConfigResponse resp;
  grpc::Status s = Call(&Stub::GetIPConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  const api::IPConfig& c = resp.config();
  EXPECT_EQ(c.connectionmode(), ruvo::connect::DEVICE_TO_SERVER);
  EXPECT_FALSE(c.usedhcp());
  EXPECT_TRUE(c.usedns());
  EXPECT_EQ(c.ipaddr(), "192.168.0.10");
  EXPECT_EQ(c.gateway(), "192.168.0.1");
  EXPECT_EQ(c.subnetmask(), "255.255.255.0");
  EXPECT_EQ(c.serveraddr(), "0123456789abcdef");
  EXPECT_EQ(c.port(), 51211);
  EXPECT_EQ(c.serverport(), 51212);
  EXPECT_EQ(c.mtusize(), 1500);
  EXPECT_EQ(c.baseband(), api::BASEBAND_100BASE_T);
  EXPECT_EQ(c.sslserverport(), 51213);
  EXPECT_EQ(c.dnsserver(), "8.8.8.8");
  EXPECT_EQ(c.serverurl(), "srv.example");
  Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_CONFIG, 5s, &got));
  // The read asks for both blocks at once: 0x400000 | 0x4.
  EXPECT_EQ(got.header.Param2, 0x400004u);
}

TEST_P(NetworkServiceTest, DeviceTextIsMadeValidUTF8) {
  simdev::SimDevice& dev = Connect(7);
  Bytes ip(108, 0), ext(304, 0);
  // The invalid byte becomes U+FFFD, while a multibyte sequence cut at the field's end is dropped,
  // which leaves "caf".
  PutText(ip, 4, "10.0.0.\xFF");
  PutText(ext, 16, "caf\xC3");  // a cut character at the end
  dev.Script(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{0x4, ip}, {0x400000, ext}})});
  api::GetIPConfigRequest req;
  req.set_deviceid(7);
  api::GetIPConfigResponse resp;
  grpc::Status s = Call(&Stub::GetIPConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.config().ipaddr(), "10.0.0.\xEF\xBF\xBD");
  EXPECT_EQ(resp.config().serverurl(), "caf");
}

TEST_P(NetworkServiceTest, IPConfigCodecErrorsReachTheClient) {
  simdev::SimDevice& dev = Connect(7);
  struct Case {
    std::vector<std::pair<uint32_t, Bytes>> blocks;
    std::string want;
  };
  // With only the IP block the read is incomplete. An extra block 0x10 makes the parse fail and
  // name its mask.
  const std::vector<Case> cases = {
      {{{0x4, Bytes(108, 0)}}, "Incomplete IP config: true false"},
      {{{0x4, Bytes(108, 0)}, {0x10, Bytes(132, 0)}}, "Cannot parse IP config: Invalid ip config mask: 0x10"},
  };
  for (const Case& c : cases) {
    dev.ScriptOnce(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload(c.blocks)});
    api::GetIPConfigRequest req;
    req.set_deviceid(7);
    api::GetIPConfigResponse resp;
    grpc::Status s = Call(&Stub::GetIPConfig, req, &resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), c.want);
  }
}

TEST_P(NetworkServiceTest, SetIPConfigWritesFreshRecords) {
  simdev::SimDevice& dev = Connect(7);
  api::SetIPConfigRequest req;
  req.set_deviceid(7);
  api::IPConfig* c = req.mutable_config();
  // The IPv6 address is cut to the field's first 16 characters, "2001:db8:0:0:0:0", and the
  // gateway is trimmed.
  c->set_ipaddr("2001:db8:0:0:0:0:0:1");  // 20 characters
  c->set_gateway(" 10.0.0.1 ");
  // Port 70000 wraps to 16 bits: 70000 − 65536 = 4464.
  c->set_port(70000);
  c->set_connectionmode(ruvo::connect::DEVICE_TO_SERVER);
  c->set_usedns(true);
  // A blank URL trims to empty, so the extended record keeps only the DNS server.
  c->set_serverurl(" ");
  c->set_serverport(51212);
  c->set_sslserverport(51213);
  c->set_mtusize(1500);
  c->set_dnsserver("1.1.1.1");
  api::SetIPConfigResponse resp;
  grpc::Status s = Call(&Stub::SetIPConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();

  Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  EXPECT_EQ(got.header.Param2, 0x400004u);
  // The 436 bytes are a 16-byte header, the 108-byte IP record, an 8-byte header and the 304-byte
  // extended record.
  EXPECT_EQ(got.header.PayloadSize, 436u);
  ASSERT_EQ(got.payload.size(), 436u);
  EXPECT_EQ(Bytes(got.payload.begin(), got.payload.begin() + 16),
            (Bytes{0x04, 0, 0x40, 0, 0xAC, 0x01, 0, 0, 0x04, 0, 0, 0, 108, 0, 0, 0}));
  const Bytes ip(got.payload.begin() + 16, got.payload.begin() + 124);
  Bytes want_ip(108, 0);
  // Connection mode 1 and UseDNS 1 are set, while UseDHCP stays 0.
  want_ip[0] = 1;
  want_ip[2] = 1;
  PutText(want_ip, 4, "2001:db8:0:0:0:0");
  PutText(want_ip, 20, "10.0.0.1");
  PutU16(want_ip, 68, 4464);
  PutU16(want_ip, 70, 51212);
  PutU16(want_ip, 72, 1500);
  PutU16(want_ip, 76, 51213);
  EXPECT_EQ(ip, want_ip);
  EXPECT_EQ(Bytes(got.payload.begin() + 124, got.payload.begin() + 132),
            (Bytes{0, 0, 0x40, 0, 0x30, 0x01, 0, 0}));
  Bytes want_ext(304, 0);
  PutText(want_ext, 0, "1.1.1.1");
  EXPECT_EQ(Bytes(got.payload.begin() + 132, got.payload.end()), want_ext);
}

// One validation case: the config and the exact refusal ("" passes, and the
// call then fails its lookup with status 5).
struct IPCase {
  std::string name;
  // Sets the fields under test on an empty config.
  std::function<void(api::IPConfig&)> fill;
  std::string want;
};

TEST_P(NetworkServiceTest, IPConfigValidation) {
  // Gives a valid address, so a case can test another field on its own.
  const auto fixed = [](api::IPConfig& c) { c.set_ipaddr("192.168.0.10"); };
  // Addresses are checked as given: no leading blanks, no leading zeros, no IPv6 zone. The gateway
  // and mask are trimmed first, and any address passes as a mask. The server address is checked
  // only in device-to-server mode, which with DNS also needs a URL. With DHCP, empty addresses
  // pass.
  const std::vector<IPCase> cases = {
      {"LeadingBlankInIPAddr", [](api::IPConfig& c) { c.set_ipaddr(" 192.168.0.10"); },
       "Invalid IP address:  192.168.0.10"},
      {"LeadingZero", [](api::IPConfig& c) { c.set_ipaddr("010.1.1.1"); }, "Invalid IP address: 010.1.1.1"},
      {"IPv6WithZone", [](api::IPConfig& c) { c.set_ipaddr("fe80::1%eth0"); }, "Invalid IP address: fe80::1%eth0"},
      {"IPv6WithIPv4Tail", [](api::IPConfig& c) { c.set_ipaddr("::ffff:10.0.0.1"); }, ""},
      {"GatewayTrimmed", [&](api::IPConfig& c) { fixed(c); c.set_gateway(" 10.0.0.1"); }, ""},
      {"BadGateway", [&](api::IPConfig& c) { fixed(c); c.set_gateway(" 10.0.0 "); },
       "Invalid gateway address: 10.0.0"},
      {"AnyAddressAsMask", [&](api::IPConfig& c) { fixed(c); c.set_subnetmask("10.1.2.3"); }, ""},
      {"BadMask", [&](api::IPConfig& c) { fixed(c); c.set_subnetmask("255.255.255"); },
       "Invalid subnet mask: 255.255.255"},
      {"ServerToDeviceIgnoresServerAddr", [&](api::IPConfig& c) { fixed(c); c.set_serveraddr("nowhere"); }, ""},
      {"DeviceToServerNeedsServerAddr",
       [&](api::IPConfig& c) {
         fixed(c);
         c.set_connectionmode(ruvo::connect::DEVICE_TO_SERVER);
         c.set_serveraddr("nowhere");
       },
       "Invalid server address: nowhere"},
      {"DeviceToServerWithDNSNeedsURL",
       [&](api::IPConfig& c) {
         fixed(c);
         c.set_connectionmode(ruvo::connect::DEVICE_TO_SERVER);
         c.set_usedns(true);
       },
       "Empty server URL"},
      {"DHCPWithEmptyAddresses", [](api::IPConfig& c) { c.set_usedhcp(true); }, ""},
  };
  for (const IPCase& c : cases) {
    SCOPED_TRACE(c.name);
    api::SetIPConfigRequest req;
    // Device 99 is not connected, so a config that passes validation fails with NOT_FOUND, which
    // tells it apart from a refusal.
    req.set_deviceid(99);  // not connected
    c.fill(*req.mutable_config());
    api::SetIPConfigResponse resp;
    grpc::Status s = Call(&Stub::SetIPConfig, req, &resp);
    if (c.want.empty()) {
      EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND) << s.error_message();
    } else {
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
      EXPECT_EQ(s.error_message(), c.want);
    }
  }
  api::SetIPConfigRequest absent;
  absent.set_deviceid(99);
  api::SetIPConfigResponse resp;
  grpc::Status s = Call(&Stub::SetIPConfig, absent, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  // A request with no config is refused before the lookup. The Multi form gives the same text and
  // lists no per-device entries.
  EXPECT_EQ(s.error_message(), "IP config should not be null");
  api::SetIPConfigMultiRequest multi;
  multi.add_deviceids(99);
  api::SetIPConfigMultiResponse mresp;
  s = Call(&Stub::SetIPConfigMulti, multi, &mresp);
  EXPECT_EQ(s.error_message(), "IP config should not be null");
  EXPECT_TRUE(Entries(s).empty());
}

TEST_P(NetworkServiceTest, IPConfigMultiFollowsTheMultiConvention) {
  simdev::SimDevice& dev = Connect(7);
  api::SetIPConfigMultiRequest req;
  req.mutable_config()->set_usedhcp(true);
  api::SetIPConfigMultiResponse resp;
  grpc::Status s = Call(&Stub::SetIPConfigMulti, req, &resp);
  // With no device IDs the Multi form fails as a whole with "No device found".
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");

  req.add_deviceids(7);
  req.add_deviceids(8);
  s = Call(&Stub::SetIPConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // A mix of connected 7 and absent 8 gives INTERNAL with the counts. Only the failing device
  // appears in the entries, with code 5, which is NOT_FOUND.
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].deviceid(), 8u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  EXPECT_EQ(got.header.Param2, 0x400004u);
  // Byte 17 is the IP record's UseDHCP: the 16-byte header plus offset 1.
  EXPECT_EQ(got.payload[16 + 1], 1);  // UseDHCP
}

// --- WLAN ----------------------------------------------------------------

TEST_P(NetworkServiceTest, WLANConfigRoundTripsA32ByteESSIDAndHidesTheKey) {
  simdev::SimDevice& dev = Connect(7);
  // Debug level makes both calls log their configs, so the key check below covers the most verbose
  // output.
  util::log::SetLogLevel(util::log::kDebug);
  test_support::service::LogCapture log;
  const std::string essid(32, 'E');
  const std::string key = "s3cr3t-k3y-v4lu3";
  api::SetWLANConfigRequest req;
  req.set_deviceid(7);
  req.mutable_config()->set_enabled(true);
  req.mutable_config()->set_authtype(api::WLAN_AUTH_WPA2_PSK);
  req.mutable_config()->set_enctype(api::KX_WLAN_ENC_AES);
  req.mutable_config()->set_essid(essid);
  req.mutable_config()->set_authkey(key);
  api::SetWLANConfigResponse resp;
  grpc::Status s = Call(&Stub::SetWLANConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  // WLAN uses mask 0x10 alone. The 148 bytes are the 16-byte header and a 132-byte record.
  EXPECT_EQ(got.header.Param2, 0x10u);
  ASSERT_EQ(got.payload.size(), 148u);
  const Bytes record(got.payload.begin() + 16, got.payload.end());
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), (Bytes{1, 0, 3, 3}));
  // A 32-character ESSID fills its field with no NUL and still round-trips.
  EXPECT_EQ(Text(record, 4, 32), essid);
  EXPECT_EQ(Text(record, 36, key.size()), key);

  // The record just sent is played back as the device's reply.
  dev.Script(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{0x10, record}})});
  api::GetWLANConfigRequest get;
  get.set_deviceid(7);
  api::GetWLANConfigResponse got_resp;
  s = Call(&Stub::GetWLANConfig, get, &got_resp);
  // The level is restored before the next assertion, so a failure below does not leave debug
  // logging on.
  util::log::SetLogLevel(util::log::kInfo);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(got_resp.config().essid(), essid);
  EXPECT_EQ(got_resp.config().authkey(), key);
  EXPECT_TRUE(got_resp.config().enabled());
  EXPECT_TRUE(log.Contains("Set WLAN config: "));
  EXPECT_TRUE(log.Contains("Get WLAN config: "));
  // Each four-character piece of the key is searched for in every log line, so neither the key nor
  // any part of it may be logged.
  for (const std::string& line : log.Lines()) {
    for (size_t i = 0; i + 4 <= key.size(); ++i) {
      EXPECT_EQ(line.find(key.substr(i, 4)), std::string::npos) << line;
    }
  }
}

TEST_P(NetworkServiceTest, WLANConfigValidation) {
  struct Case {
    std::string essid, key, want;
  };
  const std::string e33(33, 'x');
  // A trailing blank is counted, not trimmed: 32 + 1 = 33 is over the limit.
  const std::string e32_blank = std::string(32, 'y') + " ";
  const std::vector<Case> cases = {
      {e33, "", "SSID is too long " + e33 + ": 33 > 32"},
      {e32_blank, "", "SSID is too long " + e32_blank + ": 33 > 32"},
      {"net", std::string(65, 'k'), "Auth key is too long: 65 > 64"},
  };
  for (const Case& c : cases) {
    api::SetWLANConfigMultiRequest req;
    req.add_deviceids(99);
    req.mutable_config()->set_essid(c.essid);
    req.mutable_config()->set_authkey(c.key);
    api::SetWLANConfigMultiResponse resp;
    // Validation runs before the lookup, so the unconnected device 99 still gets INVALID_ARGUMENT.
    grpc::Status s = Call(&Stub::SetWLANConfigMulti, req, &resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), c.want);
  }
  api::SetWLANConfigRequest absent;
  absent.set_deviceid(99);
  api::SetWLANConfigResponse resp;
  grpc::Status s = Call(&Stub::SetWLANConfig, absent, &resp);
  EXPECT_EQ(s.error_message(), "WLAN config should not be null");
}

INSTANTIATE_TEST_SUITE_P(Links, NetworkServiceTest, testing::Bool(), LinkName);

}  // namespace network_service_test
}  // namespace settingstest
