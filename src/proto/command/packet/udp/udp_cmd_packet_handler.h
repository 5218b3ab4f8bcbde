#pragma once

// The datagram layer of the UDP device protocol: sends a packet to a device
// address given as text and turns received datagrams into packets, keeping
// only those that answer the request in progress.

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "asio.hpp"
#include "proto/command/packet/udp/udp_packet.h"
#include "proto/packet/command.h"
#include "proto/packet/packet.h"
#include "proto/socket/udp/udp.h"

namespace proto::command::packet::udp {

// Which datagrams answer a request. A datagram that fails the test is a
// stray (another host, another port, or a late answer to another kind of UDP
// request) and is passed over as if it had never arrived.
struct AnswerFilter {
  asio::ip::udp::endpoint Asked;       // where the request went
  bool AnyAddress = false;             // a broadcast: any sender on Asked's port
  ::proto::packet::Command Command{};  // the request's command code

  // True when `header`, received from `from`, may answer the request: it
  // comes from the asked address (any address for a broadcast) and port, and
  // does not carry the command of a different UDP request.
  bool Accepts(const asio::ip::udp::endpoint& from, const ::proto::packet::PacketHeader& header) const;
};

class UDPCmdPacketHandler {
 public:
  virtual ~UDPCmdPacketHandler() = default;

  // Waits up to `timeout` for the first datagram that `filter` accepts and
  // tests its result code: Code 0 and 1 pass; any other gives "Cannot receive
  // UDP packet: Packet error: <KXCoreError name> <header>" (see
  // proto::err::GetPacketError). A missed deadline gives the socket
  // layer's "Cannot receive UDP packet: <cause>".
  virtual absl::StatusOr<UDPPacket> ReceivePacket(absl::Duration timeout, const AnswerFilter& filter) = 0;

  // Collects, until `timeout` has passed, every datagram that `filter`
  // accepts, in arrival order; no result code is tested. A read failure other
  // than the deadline gives "Cannot receive UDP packet multi: <cause>" and no
  // packets.
  virtual absl::StatusOr<std::vector<UDPPacket>> ReceivePacketMulti(absl::Duration timeout,
                                                                    const AnswerFilter& filter) = 0;

  // Resolves `address` (a literal address or a host name) with `port` and
  // sends the packet there as one 1024-byte datagram. Returns where it went.
  // Errors: "Cannot resolve the UDP address: <cause>" (logged with the field
  // taddr), or the socket layer's "Cannot send UDP packet: <cause>".
  virtual absl::StatusOr<asio::ip::udp::endpoint> SendPacket(const std::string& address, uint16_t port,
                                                             const UDPPacket& packet) = 0;

  // Throws away every datagram already queued; returns how many.
  virtual int DiscardStalePackets() = 0;

  // The socket layer's reservation of the socket for one exchange.
  virtual bool BeginExchange(absl::Time deadline) = 0;
  virtual void EndExchange() = 0;
};

// Stateless over the socket layer: thread-safe as far as the socket layer
// is; one exchange at a time is the command layer's business.
class DefaultUDPCmdPacketHandler final : public UDPCmdPacketHandler {
 public:
  // `udpHandler` must outlive this object.
  explicit DefaultUDPCmdPacketHandler(::proto::socket::udp::UDPHandler& udpHandler) : udp_handler_(udpHandler) {}

  absl::StatusOr<UDPPacket> ReceivePacket(absl::Duration timeout, const AnswerFilter& filter) override;
  absl::StatusOr<std::vector<UDPPacket>> ReceivePacketMulti(absl::Duration timeout,
                                                            const AnswerFilter& filter) override;
  absl::StatusOr<asio::ip::udp::endpoint> SendPacket(const std::string& address, uint16_t port,
                                                     const UDPPacket& packet) override;
  int DiscardStalePackets() override;
  bool BeginExchange(absl::Time deadline) override { return udp_handler_.BeginExchange(deadline); }
  void EndExchange() override { udp_handler_.EndExchange(); }

 private:
  ::proto::socket::udp::UDPHandler& udp_handler_;
};

// The process-wide datagram layer over proto::socket::udp::GetUDPHandler().
UDPCmdPacketHandler& GetUDPCmdPacketHandler();

}  // namespace proto::command::packet::udp
