// The UDP service end to end: a real gRPC client, the gateway's UDP command
// socket and a scripted device peer, all on loopback. A device connected over
// TCP or TLS is never asked through its connection.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "proto/command/packet/udp/udp_packet.h"
#include "support/service/service_fixture.h"
#include "support/settings/udp_graph.h"
#include "util/conv/record.h"

namespace settingstest {
namespace udp_service_test {

using proto::command::config::data::KXIPConfig;
using proto::command::config::data::KXIPConfigExt;
using proto::command::packet::udp::UDPPacket;
using proto::packet::Command;
using servicetest::LinkName;
using Stub = ruvo::udp::UDP::Stub;
using namespace std::chrono_literals;
namespace api = ruvo::udp;

// How long ExpectNothingSent waits for a packet that must not arrive.
constexpr absl::Duration kNothingSent = absl::Milliseconds(200);

class UdpServiceTest : public servicetest::ServiceTest<UdpGraph> {
 protected:
  // The request the device peer received; fails the test when none came.
  UDPPacket ExpectRequest() {
    auto got = graph_->device.Receive();
    EXPECT_TRUE(got.has_value()) << "the device received no request";
    // When no packet came, the test has already failed; an empty UDPPacket lets the caller
    // continue without crashing.
    return got ? proto::command::packet::udp::Unmarshall(got->Data) : UDPPacket{};
  }
  // The reply is built from the request's header and sent from the device socket to the gateway's
  // UDP port.
  void Reply(const proto::packet::PacketHeader& request, uint16_t code, const std::vector<uint8_t>& payload) {
    ASSERT_TRUE(graph_->device.SendTo("127.0.0.1", graph_->gateway_port(),
                                      test_support::udp::MakeReply(request, code, payload)));
  }
  void ExpectNothingSent() { EXPECT_FALSE(graph_->device.Receive(kNothingSent).has_value()); }
};

// The payload is two framed parts back to back: the IP record behind two (mask, size) pairs, then
// the extended record behind its own two pairs.
std::vector<uint8_t> GetReplyPayload(const KXIPConfig& ip, const KXIPConfigExt& ext) {
  proto::command::packet::udp::IPConfigPayload a{{0x400004, 444}, {0x4, 108}, ip};
  proto::command::packet::udp::IPConfigExtPayload b{{0x400000, 312}, {0x400000, 304}, ext};
  std::vector<uint8_t> out = util::conv::ToBytes(a);
  std::vector<uint8_t> tail = util::conv::ToBytes(b);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

api::DeviceInfo Info(uint32_t id) {
  api::DeviceInfo info;
  info.set_deviceid(id);
  info.set_ipaddr("127.0.0.1");
  return info;
}

TEST_P(UdpServiceTest, RequestsWithoutDeviceInfoAreRefusedAndSendNothing) {
  api::GetIPConfigResponse get_resp;
  // An empty request has no device info, and that is reported before anything else.
  grpc::Status s = Call(&Stub::GetIPConfig, api::GetIPConfigRequest(), &get_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "invalid device info");
  api::SetIPConfigResponse set_resp;
  // The set request lacks both device info and config; the device info error is the one reported.
  s = Call(&Stub::SetIPConfig, api::SetIPConfigRequest(), &set_resp);  // no config either
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "invalid device info");

  api::SetIPConfigRequest bad;
  *bad.mutable_deviceinfo() = Info(7);
  // 256 is outside an IPv4 octet's range of 0-255.
  bad.mutable_config()->set_ipaddr("10.0.0.256");
  s = Call(&Stub::SetIPConfig, bad, &set_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "Invalid IP address: 10.0.0.256");
  bad.clear_config();
  s = Call(&Stub::SetIPConfig, bad, &set_resp);
  EXPECT_EQ(s.error_message(), "IP config should not be null");
  // None of the refused calls above may put a packet on the wire.
  ExpectNothingSent();
}

TEST_P(UdpServiceTest, GetIPConfigGoesByUDPEvenForAConnectedDevice) {
  // Device 7 also has a stream connection, but the request must still go by UDP.
  simdev::SimDevice& dev = Connect(7);
  api::GetIPConfigRequest req;
  *req.mutable_deviceinfo() = Info(7);
  // The call runs on another thread because it blocks until the device's reply, which this thread
  // sends only after reading the request.
  auto call = std::async(std::launch::async, [&] {
    api::GetIPConfigResponse resp;
    grpc::Status s = Call(&Stub::GetIPConfig, req, &resp);
    return std::make_pair(s, resp);
  });
  UDPPacket got = ExpectRequest();
  EXPECT_EQ(got.Header.Command, Command::KX_CMD_UDP_GET_CONFIG);
  EXPECT_EQ(got.Header.DeviceID, 7u);
  KXIPConfig ip;
  ip.UseDHCP = 1;
  ip.IPAddr = "10.1.2.3";
  ip.Port = 51211;
  KXIPConfigExt ext;
  ext.DNSAddr = "10.1.2.1";
  ext.ServerURL = "gw.example";
  Reply(got.Header, 0, GetReplyPayload(ip, ext));
  auto [s, resp] = call.get();
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_TRUE(resp.config().usedhcp());
  EXPECT_EQ(resp.config().ipaddr(), "10.1.2.3");
  EXPECT_EQ(resp.config().port(), 51211);
  EXPECT_EQ(resp.config().dnsserver(), "10.1.2.1");
  EXPECT_EQ(resp.config().serverurl(), "gw.example");
  // The device's stream connection saw no GET_CONFIG.
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_GET_CONFIG), 0u);
}

TEST_P(UdpServiceTest, GetIPConfigJudgesTheReply) {
  struct Case {
    uint32_t reply_id;
    size_t bytes;
    std::string want;  // empty: success with empty DNS and URL
  };
  KXIPConfig ip;
  ip.IPAddr = "10.9.8.7";
  KXIPConfigExt ext;
  ext.DNSAddr = "1.1.1.1";
  ext.ServerURL = "never.read";
  // In the first case a full reply carrying device id 8, sent to a request for 7, is rejected. In
  // the second a matching reply cut to 124 bytes keeps the IP record but loses the extended part,
  // whose fields come back empty.
  for (const Case& c : {Case{8, 444, "Unexpected packet data"}, Case{7, 124, ""}}) {
    api::GetIPConfigRequest req;
    *req.mutable_deviceinfo() = Info(7);
    auto call = std::async(std::launch::async, [&] {
      api::GetIPConfigResponse resp;
      grpc::Status s = Call(&Stub::GetIPConfig, req, &resp);
      return std::make_pair(s, resp);
    });
    UDPPacket got = ExpectRequest();
    proto::packet::PacketHeader header = got.Header;
    // Only DeviceID changes; the rest of the header still matches the request.
    header.DeviceID = c.reply_id;
    std::vector<uint8_t> payload = GetReplyPayload(ip, ext);
    payload.resize(c.bytes);
    Reply(header, 0, payload);
    auto [s, resp] = call.get();
    if (c.want.empty()) {
      ASSERT_TRUE(s.ok()) << s.error_message();
      EXPECT_EQ(resp.config().ipaddr(), "10.9.8.7");
      EXPECT_EQ(resp.config().dnsserver(), "");
      EXPECT_EQ(resp.config().serverurl(), "");
    } else {
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
      EXPECT_EQ(s.error_message(), c.want);
    }
  }
}

TEST_P(UdpServiceTest, SetIPConfigSendsFreshRecords) {
  api::SetIPConfigRequest req;
  *req.mutable_deviceinfo() = Info(7);
  req.mutable_config()->set_usedhcp(true);
  // 70000 does not fit in 16 bits; 70000 - 65536 = 4464 is what the device receives.
  req.mutable_config()->set_port(70000);
  auto call = std::async(std::launch::async, [&] {
    api::SetIPConfigResponse resp;
    return Call(&Stub::SetIPConfig, req, &resp);
  });
  UDPPacket got = ExpectRequest();
  EXPECT_EQ(got.Header.Command, Command::KX_CMD_UDP_SET_CONFIG);
  EXPECT_EQ(got.Header.DeviceID, 7u);
  // The first packet the device sees is already the SET, with no read before it. Its records hold
  // only the fields set here, and the extended record is entirely default.
  auto sent = util::conv::FromBytes<proto::command::packet::udp::SetIPConfigPayload>(got.Payload);
  ASSERT_TRUE(sent.ok());
  KXIPConfig want;
  want.UseDHCP = 1;
  want.Port = 4464;
  EXPECT_EQ(sent->IpConfig, want);
  EXPECT_EQ(sent->IpConfigExt, KXIPConfigExt{});
  // A reply with code 1 and no payload still completes the call successfully.
  Reply(got.Header, 1, {});
  grpc::Status s = call.get();
  EXPECT_TRUE(s.ok()) << s.error_message();
}

// Every TEST_P runs twice, with false and with true, and LinkName names each instance.
INSTANTIATE_TEST_SUITE_P(Links, UdpServiceTest, testing::Bool(), LinkName);

}  // namespace udp_service_test
}  // namespace settingstest
