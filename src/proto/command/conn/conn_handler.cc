/*
 * Implements the connection commands on three injected packet handlers: sync_handler_ carries the
 * handshake, packet_handler_ sends keep-alive requests and answers, and async_handler_ runs the
 * root CA commands through ExecuteAsync. The blocking base-class forms wrap each asynchronous form
 * in socket::io::Await. A root CA call that does not fit the connection's type sends nothing and
 * completes with OK through PostDone. The Multi forms turn a single-device call into a closure
 * with the converters and fan it out with DefaultMultiCommandHandler, and GetConnHandler supplies
 * one process-wide instance.
 */
#include "proto/command/conn/conn_handler.h"

#include <ctime>

#include "asio/post.hpp"
#include "proto/config/config.h"
#include "proto/socket/connection/connection.h"
#include "proto/socket/io/await.h"
#include "util/conv/record.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::command::conn {
namespace {

using proto::packet::Command;
using proto::packet::PacketHeader;
using proto::packet::SharedBytes;
using proto::packet::SimplePacket;

// Current Unix time cut to 32 bits, stamped into both keep-alive packets.
uint32_t NowSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

// Completes at once, but never inside the caller's frame.
void PostDone(const ConnPtr& conn, DoneCallback done, absl::Status s) {
  // Posting to the connection's strand instead of calling done directly means a caller holding
  // locks or state mid-call is not re-entered; the callback and status are moved into the task.
  asio::post(conn->strand(), [done = std::move(done), s = std::move(s)] { done(s); });
}

}  // namespace

// A function-local static is initialised once even under concurrent first calls; it is allocated
// with new and never deleted, so it stays usable during static destruction at exit.
DefaultConnHandler& GetConnHandler() {
  static auto* handler =
      new DefaultConnHandler(packet::GetCmdPacketHandler(), packet::GetSyncCmdHandler(), packet::GetAsyncCmdHandler());
  return *handler;
}

// ---- blocking forms ----

absl::Status ConnHandler::DelRootCA(const ConnPtr& conn, uint32_t device_id) {
  // The lambda captures conn and device_id by reference, which only holds because Await does not
  // return until done has run.
  return socket::io::Await<absl::Status>([&](DoneCallback done) { DelRootCAAsync(conn, device_id, std::move(done)); });
}

absl::StatusOr<HandshakeResult> ConnHandler::Handshake(const ConnPtr& conn, const KXHandshake& record) {
  using R = absl::StatusOr<HandshakeResult>;
  // R is the StatusOr type, so Await hands back either the handshake result or the wrapped error.
  return socket::io::Await<R>([&](std::function<void(R)> done) { HandshakeAsync(conn, record, std::move(done)); });
}

absl::Status ConnHandler::SetRootCA(const ConnPtr& conn, uint32_t device_id, SharedBytes cert) {
  return socket::io::Await<absl::Status>(
      [&](DoneCallback done) { SetRootCAAsync(conn, device_id, std::move(cert), std::move(done)); });
}

// ---- handshake and keep-alive ----

void DefaultConnHandler::HandshakeAsync(const ConnPtr& conn, const KXHandshake& record, HandshakeCallback done) {
  // The handshake goes out with device ID 0 and zero parameters; its only content is the gateway
  // record's bytes.
  SimplePacket request = SimplePacket::MakeRequest(0, Command::KX_CMD_HANDSHAKE, 0, 0, 0,
                                                   SharedBytes(util::conv::ToBytes(record)));
  // Each exchange is bounded by the configured command timeout, and the callback captures its own
  // copy of conn so the connection is still reachable when the reply arrives.
  sync_handler_.HandleAsync(
      conn, std::move(request), proto::config::DeviceTimeoutConfig().CmdTimeout,
      [conn, done = std::move(done)](packet::PacketResult reply) {
        if (!reply.ok()) {
          // The failure is wrapped with "Cannot handshake", logged on this connection, and the
          // same status is passed to done.
          absl::Status s = util::err::Wrap(reply.status(), "Cannot handshake");
          conn->Log().Errorf("%s", util::fmt::V(s));
          done(s);
          return;
        }
        HandshakeResult result;
        // A reply shorter than the record leaves it all zero.
        util::conv::FromBytes(reply->DummyPayload.span(), result.handshake).IgnoreError();
        if (reply->DummyPayload.size() < util::conv::WireSize<KXHandshake>()) {
          result.handshake = KXHandshake{};
        }
        result.info = SystemInfo{reply->Header.Param1, reply->Header.Param2};
        done(result);
      });
}

void DefaultConnHandler::SendKeepAlive(const ConnPtr& conn, uint32_t device_id, DoneCallback done) {
  // The request carries the target device ID; done reports only the send.
  packet_handler_.SendSyncPacket(conn,
                                SimplePacket::MakeRequest(device_id, Command::KX_CMD_KEEP_ALIVE, 0, NowSeconds(), 0),
                                std::move(done));
}

void DefaultConnHandler::SendKeepAliveResponse(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no,
                                               DoneCallback done) {
  // The response flag plus the device's own seq_no lets the device pair this answer with its
  // request.
  PacketHeader header = PacketHeader::Make(device_id, proto::packet::kFlagResponse, seq_no, 0, 1, 0, 0,
                                           Command::KX_CMD_KEEP_ALIVE, NowSeconds(), 0);
  packet_handler_.SendRespPacket(conn, SimplePacket(header, {}), std::move(done));
}

// ---- root CA ----

void DefaultConnHandler::SetRootCAAsync(const ConnPtr& conn, uint32_t device_id, SharedBytes cert,
                                        DoneCallback done) {
  // A TLS connection already has its CA, so nothing is sent and the caller still sees success.
  if (conn->IsTLS()) {
    conn->Log().Warningf("Cannot set CA for a TLS connection");
    PostDone(conn, std::move(done), absl::OkStatus());
    return;
  }
  packet::CommandArgs args;
  args.payload = std::move(cert);
  // The command result is reduced to its status; any reply payload is dropped.
  packet::ExecuteAsync(async_handler_, conn, device_id, kSetRootCACommand, args,
                       [done = std::move(done)](packet::CommandResult r) { done(r.status()); });
}

void DefaultConnHandler::DelRootCAAsync(const ConnPtr& conn, uint32_t device_id, DoneCallback done) {
  // The mirror of the set check: only a TLS connection has a CA to remove.
  if (!conn->IsTLS()) {
    conn->Log().Warningf("Cannot delete CA from a TCP connection");
    PostDone(conn, std::move(done), absl::OkStatus());
    return;
  }
  packet::ExecuteAsync(async_handler_, conn, device_id, kDelRootCACommand, {},
                       [done = std::move(done)](packet::CommandResult r) { done(r.status()); });
}

multi::SingleCommandHandler SetRootCAConverter(ConnHandler& handler, SharedBytes cert) {
  // cert is captured by value so each device's call gets its own handle; handler is captured by
  // reference and must outlive the closure.
  return [&handler, cert](const ConnPtr& conn, uint32_t device_id, multi::DoneCallback done) {
    handler.SetRootCAAsync(conn, device_id, cert, std::move(done));
  };
}

multi::SingleCommandHandler DelRootCAConverter(ConnHandler& handler) {
  return [&handler](const ConnPtr& conn, uint32_t device_id, multi::DoneCallback done) {
    handler.DelRootCAAsync(conn, device_id, std::move(done));
  };
}

std::vector<err::DeviceError> DefaultConnHandler::SetRootCAMulti(const multi::ConnTable& targets, SharedBytes cert) {
  // The Multi call returns only after the fan-out finishes, with one DeviceError per failed
  // device.
  return multi::DefaultMultiCommandHandler(SetRootCAConverter(*this, std::move(cert))).Handle(targets);
}

std::vector<err::DeviceError> DefaultConnHandler::DelRootCAMulti(const multi::ConnTable& targets) {
  return multi::DefaultMultiCommandHandler(DelRootCAConverter(*this)).Handle(targets);
}

}  // namespace proto::command::conn
