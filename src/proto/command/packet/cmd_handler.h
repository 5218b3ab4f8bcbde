#pragma once

// The request/response layer under every device command.
//
//   CmdPacketHandler: the writers of proto/socket/tcp plus the waits for a
//     response on a pending-table queue and the direct read of the handshake.
//   AsyncCmdHandler: Handle (one response packet) and HandleData (a response
//     in fragments), used once the connection's receive loop runs.
//   SyncCmdHandler: Handle that reads the socket itself, for the handshake
//     before the receive loop starts.
//
// Each operation has an asynchronous form (the primary one: callbacks run on
// an I/O thread and must not block) and, where callers wait, a blocking form
// for their own threads. Time-outs are whole milliseconds; 0 waits without
// limit.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/queue/pending.h"
#include "proto/packet/packet.h"
#include "proto/socket/tcp/tcp_handler.h"
#include "util/log/coalesce.h"

namespace proto::command::packet {

using proto::packet::SimplePacket;
using socket::connection::Bytes;
using socket::connection::ConnPtr;

// A packet that arrived, with the error its result code means (a device
// error still comes with its packet), or only an error when none arrived.
struct Received {
  std::optional<SimplePacket> packet;
  absl::Status status;
};
// The fragments of a response and their payloads joined in arrival order,
// each cut to its PayloadSize. The packets keep their headers; their payloads
// are released once joined.
struct DataResponse {
  std::vector<SimplePacket> packets;
  Bytes data;
};

// The largest joined response accepted from a device: the total of the
// fragments' payloads. A device that keeps sending fragments past it fails
// the wait ("joined reply size ... exceeds the limit ...") instead of
// growing the buffer without end.
inline constexpr uint64_t kMaxJoinedReplySize = 64ull << 20;

// Collects the fragments of one response and joins their payloads once, into
// a buffer of the exact size. (Growing one buffer fragment by fragment copied
// a large reply about twice and touched about twice its size in fresh pages,
// which cost more than the rest of reading it.)
class FragmentJoiner {
 public:
  // Adds a fragment unless the joined data would then exceed
  // kMaxJoinedReplySize (nothing is added then).
  absl::Status Add(SimplePacket packet);
  size_t packets() const { return packets_.size(); }
  // The fragments and their payloads joined; the joiner is left empty.
  DataResponse Take();

 private:
  std::vector<SimplePacket> packets_;
  uint64_t size_ = 0;
};

// Appends the fragments of `rest` after those of `response`, with the same
// bound (the response is left unchanged past it).
absl::Status AppendResponse(DataResponse& response, DataResponse rest);

using ReceivedCallback = std::function<void(Received)>;
using PacketResult = absl::StatusOr<SimplePacket>;
using PacketResultCallback = std::function<void(PacketResult)>;
using DataResult = absl::StatusOr<DataResponse>;

class CmdPacketHandler {
 public:
  virtual ~CmdPacketHandler() = default;
  // Waits for one response on `queue`: "Timeout for receiving an async
  // packet"; a device error wrapped "Async packet error" with its packet.
  virtual void ReceiveAsyncPacket(const ConnPtr& conn, queue::ResponseQueuePtr queue, int64_t timeout_ms,
                                  ReceivedCallback done) = 0;
  // Waits for a run of fragments; the wait restarts with every fragment.
  virtual void ReceiveAsyncPacketMulti(const ConnPtr& conn, queue::ResponseQueuePtr queue, int64_t timeout_ms,
                                       std::function<void(DataResult)> done) = 0;
  // Reads the next packet from the socket; a device error wrapped "Sync
  // packet error" with its packet.
  virtual void ReceiveSyncPacket(const ConnPtr& conn, int64_t timeout_ms, ReceivedCallback done) = 0;
  // `write_timeout_ms`: see socket::tcp::TCPHandler::SendAsyncPacket.
  virtual void SendAsyncPacket(const ConnPtr& conn, SimplePacket packet, int64_t write_timeout_ms,
                               socket::tcp::AsyncSendCallback done) = 0;
  virtual void SendRespPacket(const ConnPtr& conn, SimplePacket packet, socket::tcp::RespSendCallback done) = 0;
  virtual void SendSyncPacket(const ConnPtr& conn, SimplePacket packet, std::function<void(absl::Status)> done) = 0;
  // The table in which SendAsyncPacket registers its queues.
  virtual queue::PendingTable& Pending() = 0;
};

class AsyncCmdHandler {
 public:
  virtual ~AsyncCmdHandler() = default;
  virtual void HandleAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                           PacketResultCallback done) = 0;
  virtual void HandleDataAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                               std::function<void(DataResult)> done) = 0;
  // A response that usually comes in one packet but may come in fragments:
  // the first packet is taken exactly as HandleAsync takes it (same errors and
  // texts); when it says more fragments follow, the rest are gathered as
  // HandleDataAsync gathers them (its texts for their failures) and joined
  // behind it.
  virtual void HandleJoinedAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                                 std::function<void(DataResult)> done) = 0;
  // Blocking forms, for the caller's own thread.
  PacketResult Handle(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms);
  DataResult HandleData(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms);
};

class SyncCmdHandler {
 public:
  virtual ~SyncCmdHandler() = default;
  virtual void HandleAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                           PacketResultCallback done) = 0;
  PacketResult Handle(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms);
};

class DefaultCmdPacketHandler final : public CmdPacketHandler {
 public:
  DefaultCmdPacketHandler(socket::tcp::TCPHandler& tcp_handler, queue::PendingTable& pending)
      : tcp_handler_(tcp_handler), pending_(pending) {}

  void ReceiveAsyncPacket(const ConnPtr& conn, queue::ResponseQueuePtr queue, int64_t timeout_ms,
                          ReceivedCallback done) override;
  void ReceiveAsyncPacketMulti(const ConnPtr& conn, queue::ResponseQueuePtr queue, int64_t timeout_ms,
                               std::function<void(DataResult)> done) override;
  void ReceiveSyncPacket(const ConnPtr& conn, int64_t timeout_ms, ReceivedCallback done) override;
  void SendAsyncPacket(const ConnPtr& conn, SimplePacket packet, int64_t write_timeout_ms,
                       socket::tcp::AsyncSendCallback done) override;
  void SendRespPacket(const ConnPtr& conn, SimplePacket packet, socket::tcp::RespSendCallback done) override;
  void SendSyncPacket(const ConnPtr& conn, SimplePacket packet, std::function<void(absl::Status)> done) override;
  queue::PendingTable& Pending() override { return pending_; }

 private:
  socket::tcp::TCPHandler& tcp_handler_;
  queue::PendingTable& pending_;
};

class DefaultAsyncCmdHandler final : public AsyncCmdHandler {
 public:
  explicit DefaultAsyncCmdHandler(CmdPacketHandler& packet_handler) : packet_handler_(packet_handler) {}
  void HandleAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                   PacketResultCallback done) override;
  void HandleDataAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                       std::function<void(DataResult)> done) override;
  void HandleJoinedAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                         std::function<void(DataResult)> done) override;

 private:
  CmdPacketHandler& packet_handler_;
};

// A packet's header and the connection it came on: what a coalesced warning
// about a device's packets keeps for its line.
struct ConnPacketHeader {
  socket::connection::ConnLogRef conn;
  proto::packet::PacketHeader header;
};

class DefaultSyncCmdHandler final : public SyncCmdHandler {
 public:
  explicit DefaultSyncCmdHandler(CmdPacketHandler& packet_handler);
  void HandleAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                   PacketResultCallback done) override;

 private:
  void ReadUntilResponse(const ConnPtr& conn, proto::packet::Command command, int64_t timeout_ms,
                         PacketResultCallback done);
  CmdPacketHandler& packet_handler_;
  // A device can answer a command with any number of other packets: the
  // warning is coalesced per connection.
  util::log::CoalescedWarningPerKey<ConnPacketHeader> stray_;
};

// The process-wide handlers over the process-wide tables.
DefaultCmdPacketHandler& GetCmdPacketHandler();
DefaultAsyncCmdHandler& GetAsyncCmdHandler();
DefaultSyncCmdHandler& GetSyncCmdHandler();

}  // namespace proto::command::packet
