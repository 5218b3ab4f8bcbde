// Device search for real: a broadcast from the gateway's port 51212 to the
// device port 51210, between two private network namespaces joined by a veth
// pair. The gateway side runs on a thread inside namespace A, the device on a
// thread inside namespace B; nothing reaches the host's own network.

#include <unistd.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway/service/connect/impl/search.h"
#include "proto/command/packet/udp/udp_cmd_packet_handler.h"
#include "proto/command/udp/udp_cmd_handler.h"
#include "proto/packet/command.h"
#include "proto/socket/udp/udp.h"
#include "support/net/netns.h"
#include "support/udp/udp_peer.h"
#include "util/conv/record.h"

namespace gateway::service::connect::impl {
namespace impl_search_netns_test {

using proto::command::packet::udp::KXUdpDeviceInfo;
using test_support::udp::MakeReply;
using test_support::udp::UdpPeer;

constexpr char kGatewayAddr[] = "10.213.0.1";
constexpr char kDeviceAddr[] = "10.213.0.2";

struct DeviceSide {
  std::string error;       // set when the device could not play its part
  std::string request_from;  // "address:port" of the search request
  std::size_t request_size = 0;
  proto::packet::Command request_command{};
};

// The device: bound to every address at port 51210 inside namespace `ns`;
// answers the first search twice (a device may) and ends.
DeviceSide RunDevice(const std::string& ns, std::promise<void>& bound) {
  DeviceSide side;
  std::string why;
  if (!test_support::net::EnterNetns(ns, why)) {
    side.error = why;
    bound.set_value();
    return side;
  }
  UdpPeer device("0.0.0.0", 51210);
  bound.set_value();
  if (!device.ok()) {
    side.error = device.error();
    return side;
  }
  std::optional<test_support::udp::PeerDatagram> request = device.Receive(absl::Seconds(5));
  if (!request.has_value()) {
    side.error = "no search request arrived";
    return side;
  }
  char from[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &request->From.sin_addr, from, sizeof(from));
  side.request_from = std::string(from) + ":" + std::to_string(ntohs(request->From.sin_port));
  side.request_size = request->Data.size();
  proto::command::packet::udp::UDPPacket packet = proto::command::packet::udp::Unmarshall(request->Data);
  side.request_command = packet.Header.Command;

  KXUdpDeviceInfo info;
  info.DeviceID = 540001234;
  info.DeviceType = 29;
  info.DeviceAddr = kDeviceAddr;
  info.DevicePort = 51211;
  info.ConnectedIP = {10, 213, 0, 1};
  std::vector<uint8_t> payload = util::conv::ToBytes(info);
  for (int i = 0; i < 2; ++i) {
    if (!device.SendTo(request->From, MakeReply(packet.Header, 0, payload))) {
      side.error = "cannot answer";
    }
  }
  return side;
}

// The gateway: its UDP socket as start-up opens it (all addresses, port
// 51212) inside namespace `ns`, and the Connect search over it with the
// production destination (255.255.255.255, port 51210).
absl::StatusOr<ruvo::connect::SearchDeviceResponse> RunGateway(const std::string& ns, uint32_t timeout_ms) {
  std::string why;
  if (!test_support::net::EnterNetns(ns, why)) {
    return absl::FailedPreconditionError(why);
  }
  proto::socket::udp::DefaultUDPHandler socket;
  if (absl::Status st = socket.InitUDP("", proto::socket::udp::kGatewayUDPPort); !st.ok()) {
    return st;
  }
  proto::command::packet::udp::DefaultUDPCmdPacketHandler packets(socket);
  proto::command::udp::DefaultUDPCmdHandler udp(packets);
  ruvo::connect::SearchDeviceRequest request;
  request.set_timeout(timeout_ms);
  return SearchDevice(udp, request);
}

TEST(SearchDeviceNetnsTest, BroadcastFindsTheDeviceOnTheSubnet) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "network namespaces are not permitted here (not root); the search is tested over loopback only";
  }
  test_support::net::NetnsPair ns;
  std::string why;
  if (!ns.Create(std::string(kGatewayAddr) + "/24", std::string(kDeviceAddr) + "/24", why)) {
    GTEST_SKIP() << "network namespaces are not permitted here: " << why;
  }

  std::promise<void> bound;
  std::future<void> device_bound = bound.get_future();
  std::future<DeviceSide> device =
      std::async(std::launch::async, [&] { return RunDevice(ns.b(), bound); });
  device_bound.wait();
  std::future<absl::StatusOr<ruvo::connect::SearchDeviceResponse>> gateway =
      // Collects for long enough that a loaded machine still delivers both answers.
      std::async(std::launch::async, [&] { return RunGateway(ns.a(), 1500); });

  absl::StatusOr<ruvo::connect::SearchDeviceResponse> got = gateway.get();
  DeviceSide side = device.get();
  ASSERT_TRUE(side.error.empty()) << side.error;
  EXPECT_EQ(side.request_from, std::string(kGatewayAddr) + ":51212");
  EXPECT_EQ(side.request_size, 1024u);
  EXPECT_EQ(side.request_command, proto::packet::Command::KX_CMD_UDP_DISCOVER);

  ASSERT_TRUE(got.ok()) << got.status();
  ASSERT_EQ(got->deviceinfos_size(), 2);
  for (const auto& info : got->deviceinfos()) {
    EXPECT_EQ(info.deviceid(), 540001234u);
    EXPECT_EQ(info.ipaddr(), kDeviceAddr);
    EXPECT_EQ(info.port(), 51211);
    EXPECT_EQ(info.serveraddr(), kGatewayAddr);
  }
}

TEST(SearchDeviceNetnsTest, SilentSubnetIsStatusFive) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "network namespaces are not permitted here (not root)";
  }
  test_support::net::NetnsPair ns;
  std::string why;
  if (!ns.Create(std::string(kGatewayAddr) + "/24", std::string(kDeviceAddr) + "/24", why)) {
    GTEST_SKIP() << "network namespaces are not permitted here: " << why;
  }
  absl::StatusOr<ruvo::connect::SearchDeviceResponse> got =
      std::async(std::launch::async, [&] { return RunGateway(ns.a(), 100); }).get();
  EXPECT_EQ(got.status(), absl::NotFoundError("No device found in the subnet"));
}

}  // namespace impl_search_netns_test
}  // namespace gateway::service::connect::impl
