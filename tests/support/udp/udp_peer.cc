/*
 * A test UDP socket bound to a chosen IPv4 address and port. If setup fails, the error text goes
 * to error_ and fd_ is left at -1. Receive waits with poll, then reads one datagram. SendTo sends
 * a whole datagram. MakeReply builds a reply from a request's header.
 */
#include "support/udp/udp_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/conv/record.h"

namespace test_support::udp {

UdpPeer::UdpPeer(const std::string& ip, uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // A port of 0 lets the kernel pick one; getsockname below reads the port actually bound into
  // port_.
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    error_ = "bind " + ip + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return;
  }
  socklen_t len = sizeof(addr);
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

UdpPeer::~UdpPeer() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::optional<PeerDatagram> UdpPeer::Receive(absl::Duration timeout) {
  pollfd pfd{fd_, POLLIN, 0};
  // poll returns 0 on time-out and a negative value on error, and both give nullopt; only a
  // readable socket goes on to recvfrom.
  if (::poll(&pfd, 1, static_cast<int>(absl::ToInt64Milliseconds(timeout))) <= 0) {
    return std::nullopt;
  }
  PeerDatagram out;
  // A datagram longer than 4096 bytes is truncated to fit this buffer.
  out.Data.resize(4096);
  socklen_t len = sizeof(out.From);
  ssize_t n = ::recvfrom(fd_, out.Data.data(), out.Data.size(), 0, reinterpret_cast<sockaddr*>(&out.From), &len);
  if (n < 0) {
    return std::nullopt;
  }
  out.Data.resize(static_cast<std::size_t>(n));
  return out;
}

bool UdpPeer::SendTo(const sockaddr_in& to, std::span<const uint8_t> data) {
  // True only if the whole span went out as one datagram.
  return ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
         static_cast<ssize_t>(data.size());
}

bool UdpPeer::SendTo(const std::string& ip, uint16_t port, std::span<const uint8_t> data) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) {
    return false;
  }
  return SendTo(to, data);
}

std::vector<uint8_t> MakeReply(const proto::command::packet::udp::UDPPacketHeader& request, uint16_t code,
                               std::span<const uint8_t> payload, std::optional<std::size_t> size) {
  // Every header field except Flag, Code and PayloadSize is copied from the request.
  proto::command::packet::udp::UDPPacketHeader header = request;
  header.Flag = 0x02;
  header.Code = code;
  header.PayloadSize = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> out = util::conv::ToBytes(header);
  out.insert(out.end(), payload.begin(), payload.end());
  // Resizing pads with zeros or truncates the datagram, while PayloadSize still gives the real
  // payload length, so the two can disagree.
  if (size.has_value()) {
    out.resize(*size, 0);
  }
  return out;
}

}  // namespace test_support::udp
