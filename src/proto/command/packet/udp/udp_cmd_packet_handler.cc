/*
 * Turns datagrams from the UDP socket layer into UDPPackets and back, dropping every received
 * datagram that the exchange's AnswerFilter rejects. ReceivePacket reads one datagram at a time
 * against a single deadline and tests the result code of the first accepted packet.
 * ReceivePacketMulti lets the socket collect every datagram until its time-out, then filters them
 * with no result check. SendPacket resolves a text address before sending, and the exchange
 * reservation goes straight to the socket layer.
 */
#include "proto/command/packet/udp/udp_cmd_packet_handler.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "proto/err/packet_error.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::command::packet::udp {

namespace {

using ::proto::packet::Command;

// These are the three UDP request commands; a reply that carries one of them must match the
// filter's command.
bool IsUDPRequestCommand(Command command) {
  return command == Command::KX_CMD_UDP_DISCOVER || command == Command::KX_CMD_UDP_GET_CONFIG ||
         command == Command::KX_CMD_UDP_SET_CONFIG;
}

std::string EndpointText(const asio::ip::udp::endpoint& ep) {
  return absl::StrCat(ep.address().to_string(), ":", ep.port());
}

}  // namespace

// Checks the port first, then the address unless the request was a broadcast, then the command. A
// DISCOVER filter rejects a header carrying GET_CONFIG but accepts one whose command is none of
// the three requests.
bool AnswerFilter::Accepts(const asio::ip::udp::endpoint& from, const ::proto::packet::PacketHeader& header) const {
  if (from.port() != Asked.port()) {
    return false;
  }
  if (!AnyAddress && from.address() != Asked.address()) {
    return false;
  }
  return !(IsUDPRequestCommand(header.Command) && header.Command != Command);
}

absl::StatusOr<UDPPacket> DefaultUDPCmdPacketHandler::ReceivePacket(absl::Duration timeout,
                                                                    const AnswerFilter& filter) {
  // The deadline is fixed once, so every skipped stray shortens the later reads instead of
  // restarting the wait.
  const absl::Time deadline = absl::Now() + timeout;
  for (;;) {
    absl::StatusOr<::proto::socket::udp::ReceivedDatagram> datagram = udp_handler_.ReceiveUdpPacket(deadline - absl::Now());
    if (!datagram.ok()) {
      return datagram.status();
    }
    UDPPacket packet = Unmarshall(datagram->Data);
    if (!filter.Accepts(datagram->From, packet.Header)) {
      util::log::WithField("raddr", EndpointText(datagram->From))
          .Debugf("Skip a UDP packet that answers no request in progress: %s", util::fmt::PlusV(packet.Header));
      continue;
    }
    // A device error ends the wait with the wrapped error and no packet. Only accepted packets are
    // tested, so a stray's error code is never reported.
    if (absl::Status result = ::proto::err::GetPacketError(packet.Header); !result.ok()) {
      absl::Status err = util::err::Wrap(result, "Cannot receive UDP packet");
      util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
      return err;
    }
    return packet;
  }
}

absl::StatusOr<std::vector<UDPPacket>> DefaultUDPCmdPacketHandler::ReceivePacketMulti(absl::Duration timeout,
                                                                                     const AnswerFilter& filter) {
  // One socket call gathers every datagram until the time-out; the filter runs only afterwards, on
  // the whole batch.
  auto [datagrams, status] = udp_handler_.ReceiveMultipleUdpPacket(timeout);
  if (!status.ok()) {
    absl::Status err = util::err::Wrap(status, "Cannot receive UDP packet multi");
    if (!absl::IsCancelled(status)) {  // the socket logs a caller that went away
      util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
    }
    return err;
  }
  std::vector<UDPPacket> packets;
  packets.reserve(datagrams.size());
  for (const ::proto::socket::udp::ReceivedDatagram& datagram : datagrams) {
    UDPPacket packet = Unmarshall(datagram.Data);
    if (!filter.Accepts(datagram.From, packet.Header)) {
      util::log::WithField("raddr", EndpointText(datagram.From))
          .Debugf("Skip a UDP packet that answers no request in progress: %s", util::fmt::PlusV(packet.Header));
      continue;
    }
    packets.push_back(std::move(packet));
  }
  return packets;
}

absl::StatusOr<asio::ip::udp::endpoint> DefaultUDPCmdPacketHandler::SendPacket(const std::string& address,
                                                                               uint16_t port,
                                                                               const UDPPacket& packet) {
  absl::StatusOr<asio::ip::udp::endpoint> dest = ::proto::socket::udp::ResolveUDPAddress(address, port);
  if (!dest.ok()) {
    absl::Status err = util::err::Wrap(dest.status(), "Cannot resolve the UDP address");
    // Logs the failure with the requested address and port. A send failure below is returned as
    // the socket layer gives it, with no wrapping or logging here.
    util::log::WithField("taddr", absl::StrCat(util::conv::CutForText(address), ":", port)).Errorf("%s", util::fmt::V(err));
    return err;
  }
  const Datagram datagram = Marshall(packet);
  if (absl::Status sent = udp_handler_.SendPacket(*dest, datagram); !sent.ok()) {
    return sent;
  }
  return dest;
}

int DefaultUDPCmdPacketHandler::DiscardStalePackets() { return udp_handler_.DrainUdpPackets(); }

UDPCmdPacketHandler& GetUDPCmdPacketHandler() {
  // Created on the first call, since initialising a function-local static is thread-safe in C++.
  // It is never deleted, so the reference stays valid through process exit.
  static DefaultUDPCmdPacketHandler* const handler = new DefaultUDPCmdPacketHandler(::proto::socket::udp::GetUDPHandler());
  return *handler;
}

}  // namespace proto::command::packet::udp
