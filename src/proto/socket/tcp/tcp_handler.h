#pragma once

// Packets over a device connection's byte stream. The reader finds the start
// code even after stray bytes, reads the header and payload and decrypts them
// on plain TCP; the writers stamp the sequence number, divide the packet to
// the device's maximum packet size, encrypt the fragments on plain TCP and
// queue them as one run of bytes on the connection.
//
// Every operation may be called from any thread; it runs on the connection's
// strand (the per-connection send lock) and calls back there. Callbacks must
// not block.

#include <cstdint>
#include <functional>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/queue/pending.h"
#include "proto/packet/packet.h"
#include "proto/socket/connection/connection_handler.h"

namespace proto::socket::tcp {

using connection::ConnPtr;
using packet::SimplePacket;

// The largest payload accepted from a device. A larger PayloadSize (possibly
// read from stray bytes after a resynchronisation) ends the read with an
// error, and the receive loop closes the connection, instead of allocating it.
inline constexpr uint64_t kMaxPayloadSize = 64ull << 20;

using PacketCallback = std::function<void(absl::StatusOr<SimplePacket>)>;

struct AsyncSendResult {
  uint16_t seq_no = 0;
  command::queue::ResponseQueuePtr queue;
};
using AsyncSendCallback = std::function<void(absl::StatusOr<AsyncSendResult>)>;
using SyncSendCallback = std::function<void(absl::StatusOr<uint16_t>)>;
using RespSendCallback = std::function<void(absl::Status)>;

class TCPHandler {
 public:
  virtual ~TCPHandler() = default;
  // The next packet; `timeout_ms` 0 waits without limit, otherwise the one
  // deadline covers every read of this packet.
  virtual void ReceivePacket(const ConnPtr& conn, int64_t timeout_ms, PacketCallback done) = 0;
  // Registers a response queue under (conn, stamped number) before queuing
  // the bytes; `done` after the write with the number and the queue.
  // A pair already pending is not written ("Duplicate cmd").
  // `write_timeout_ms` bounds the write as Connection::Write bounds it (0:
  // the connection's own bound): the time-out of the command the packet
  // carries, so that a device that pauses reading during a long upload has
  // as long as it has to answer it.
  virtual void SendAsyncPacket(const ConnPtr& conn, SimplePacket packet, int64_t write_timeout_ms,
                               AsyncSendCallback done) = 0;
  // Writes an answer to a device request with the number it carries.
  virtual void SendRespPacket(const ConnPtr& conn, SimplePacket packet, RespSendCallback done) = 0;
  // Writes a request that has no pending entry; `done` with its number.
  virtual void SendSyncPacket(const ConnPtr& conn, SimplePacket packet, SyncSendCallback done) = 0;
};

class DefaultTCPHandler final : public TCPHandler {
 public:
  DefaultTCPHandler(connection::ConnectionHandler& conn_handler, command::queue::PendingTable& pending)
      : conn_handler_(conn_handler), pending_(pending) {}

  void ReceivePacket(const ConnPtr& conn, int64_t timeout_ms, PacketCallback done) override;
  void SendAsyncPacket(const ConnPtr& conn, SimplePacket packet, int64_t write_timeout_ms,
                       AsyncSendCallback done) override;
  void SendRespPacket(const ConnPtr& conn, SimplePacket packet, RespSendCallback done) override;
  void SendSyncPacket(const ConnPtr& conn, SimplePacket packet, SyncSendCallback done) override;

 private:
  enum class Mode { kSync, kAsync, kResp };
  using SendDone = std::function<void(absl::Status, uint16_t, command::queue::ResponseQueuePtr)>;
  void Send(const ConnPtr& conn, SimplePacket packet, Mode mode, int64_t write_timeout_ms, SendDone done);
  void SendOnStrand(const ConnPtr& conn, SimplePacket& packet, Mode mode, int64_t write_timeout_ms, SendDone& done);

  connection::ConnectionHandler& conn_handler_;
  command::queue::PendingTable& pending_;
};

// The process-wide handler over the process-wide tables.
DefaultTCPHandler& GetTCPHandler();

}  // namespace proto::socket::tcp
