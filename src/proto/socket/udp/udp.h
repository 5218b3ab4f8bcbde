#pragma once

// The gateway's single UDP socket, over which devices are searched for and
// their IP settings read and written. This layer moves raw datagrams; the
// datagram and command layers above (proto/command/packet/udp,
// proto/command/udp) give them meaning and keep to one exchange at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "asio.hpp"

namespace proto::socket::udp {

// The port the gateway's UDP socket always uses.
inline constexpr int kGatewayUDPPort = 51212;

// The read buffer: a longer datagram is cut to this size.
inline constexpr std::size_t kMaxDatagramSize = 1024;

// `address` (an IP address literal, or a host name looked up for an IPv4
// address: the socket is an IPv4 one) with `port`. Texts that cannot be host
// names are refused without a lookup. Error: "lookup <address>: <cause>".
absl::StatusOr<asio::ip::udp::endpoint> ResolveUDPAddress(const std::string& address, uint16_t port);

// One received datagram and who sent it.
struct ReceivedDatagram {
  asio::ip::udp::endpoint From;
  std::vector<uint8_t> Data;  // the bytes that arrived, at most kMaxDatagramSize
};

class UDPHandler {
 public:
  virtual ~UDPHandler() = default;

  // Closes the socket when it is open (logs "UDP is closed"); otherwise does
  // nothing. A receive in progress on another thread finishes first.
  virtual void CloseUDP() = 0;

  // Resolves "ip:port" (an empty ip: every local IPv4 address) and binds the
  // socket there, with sending to the broadcast address permitted. On failure
  // the error "Cannot init UDP: <cause>" is logged (fields addr, port and,
  // when binding failed, laddr) and returned, and no socket is left open. A
  // socket opened earlier is closed first.
  virtual absl::Status InitUDP(const std::string& ip, int port) = 0;

  // Reads datagrams until `timeout` has passed, in arrival order. Reaching
  // the deadline ends the collection normally (a warning is logged); another
  // read failure returns what was collected with the error "Cannot receive
  // multiple UDP packets: <cause>". A time-out of zero or less reads nothing.
  virtual std::pair<std::vector<ReceivedDatagram>, absl::Status> ReceiveMultipleUdpPacket(
      absl::Duration timeout) = 0;

  // Reads one datagram within `timeout`. Fails with "Cannot receive UDP
  // packet: <cause>", the cause of a missed deadline being "... i/o
  // timeout"; a time-out of zero or less reads nothing.
  virtual absl::StatusOr<ReceivedDatagram> ReceiveUdpPacket(absl::Duration timeout) = 0;

  // Sends `data` to `dest` as one datagram. Fails with "Cannot send UDP
  // packet: <cause>" (logged with the field raddr), also when no socket is
  // open.
  virtual absl::Status SendPacket(const asio::ip::udp::endpoint& dest, std::span<const uint8_t> data) = 0;

  // Discards every datagram already queued on the socket without waiting and
  // returns how many there were: answers that came too late for an earlier
  // exchange, or datagrams nobody asked for.
  virtual int DrainUdpPackets() = 0;

  // Reserves the socket for one exchange (a request and its answers), waiting
  // while another exchange holds it; false when it is still held at
  // `deadline`. Every true is followed by one EndExchange.
  virtual bool BeginExchange(absl::Time deadline) = 0;
  virtual void EndExchange() = 0;
};

// Thread-safe. The socket is opened and closed under one lock; sends and
// receives work on a shared reference to it, so closing never pulls the
// socket from under a receive in progress.
class DefaultUDPHandler final : public UDPHandler {
 public:
  DefaultUDPHandler();
  ~DefaultUDPHandler() override;

  void CloseUDP() override;
  absl::Status InitUDP(const std::string& ip, int port) override;
  std::pair<std::vector<ReceivedDatagram>, absl::Status> ReceiveMultipleUdpPacket(absl::Duration timeout) override;
  absl::StatusOr<ReceivedDatagram> ReceiveUdpPacket(absl::Duration timeout) override;
  absl::Status SendPacket(const asio::ip::udp::endpoint& dest, std::span<const uint8_t> data) override;
  int DrainUdpPackets() override;
  bool BeginExchange(absl::Time deadline) override;
  void EndExchange() override;

  // The bound local address, when open.
  std::optional<asio::ip::udp::endpoint> LocalEndpoint() const;

 private:
  std::shared_ptr<asio::ip::udp::socket> Socket() const;

  mutable absl::Mutex mu_;
  asio::io_context io_;
  std::shared_ptr<asio::ip::udp::socket> socket_ ABSL_GUARDED_BY(mu_);
  absl::Mutex exchange_mu_;
  bool in_exchange_ ABSL_GUARDED_BY(exchange_mu_) = false;
};

// The process-wide UDP handler.
DefaultUDPHandler& GetUDPHandler();

}  // namespace proto::socket::udp
