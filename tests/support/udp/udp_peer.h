#pragma once

// A scriptable UDP peer for tests of the UDP device protocol: plays a device
// (or a stray sender) on a socket of its own. Tests run the gateway's call on
// another thread and script the peer on the test thread; every wait is
// bounded, so a silent gateway fails the test instead of hanging it.

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "proto/command/packet/udp/udp_packet.h"

namespace test_support::udp {

struct PeerDatagram {
  sockaddr_in From{};
  std::vector<uint8_t> Data;
};

class UdpPeer {
 public:
  // Binds an IPv4 UDP socket to `ip`:`port` (port 0: any free port) in the
  // calling thread's network namespace. Check ok() afterwards.
  UdpPeer(const std::string& ip, uint16_t port);
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  uint16_t port() const { return port_; }

  // The next datagram within `timeout`, or none.
  std::optional<PeerDatagram> Receive(absl::Duration timeout = absl::Seconds(5));
  // Sends `data` to `to`; false on failure.
  bool SendTo(const sockaddr_in& to, std::span<const uint8_t> data);
  bool SendTo(const std::string& ip, uint16_t port, std::span<const uint8_t> data);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string error_;
};

// A device's reply to `request`: its header with the response flag, the
// given result code, command and payload (PayloadSize = the payload's
// length), as `size` bytes when given (cut or zero-padded), else 36 + payload.
std::vector<uint8_t> MakeReply(const proto::command::packet::udp::UDPPacketHeader& request, uint16_t code,
                               std::span<const uint8_t> payload, std::optional<std::size_t> size = std::nullopt);

}  // namespace test_support::udp
