#pragma once

// Dispatch of the packets a device sends on its own initiative: keep-alive
// requests and answers, event notifications, other notifications and
// requests for server-side matching. Everything else is a response for the
// pending-request table, except acknowledgements (Code 1), which are
// consumed here so that they never reach a waiting caller.

#include <memory>

#include "absl/status/status.h"
#include "proto/command/conn/conn_handler.h"
#include "proto/packet/packet.h"
#include "proto/socket/connection/conn_ptr.h"
#include "util/log/coalesce.h"

namespace proto::handler::packet {

using proto::packet::SimplePacket;
using socket::connection::ConnPtr;

// Receives event notifications (KX_CMD_NOTIFY_EVENT). Called on an I/O
// thread: it must not block (full queues drop, they never wait).
class NotifyEventHandler {
 public:
  virtual ~NotifyEventHandler() = default;
  virtual absl::Status HandleNotifyEvent(const SimplePacket& packet) = 0;
};

// Receives requests for server-side matching (0x2010, 0x2011, 0x2012,
// 0x2014). Called on an I/O thread: it must not block.
class ServerRequestHandler {
 public:
  virtual ~ServerRequestHandler() = default;
  virtual absl::Status HandleRequest(const SimplePacket& packet) = 0;
};

class DirectPacketHandler {
 public:
  virtual ~DirectPacketHandler() = default;
  // On the connection's strand, for every packet read; true when consumed.
  // Work that sends or hands over runs in tasks of its own.
  virtual bool HandleDirect(const ConnPtr& conn, const SimplePacket& packet) = 0;
};

class DefaultDirectPacketHandler final : public DirectPacketHandler {
 public:
  // `events` and `server` may be null until their subsystems exist; their
  // packets are then consumed and dropped with a debug line.
  DefaultDirectPacketHandler(command::conn::ConnHandler& conn_cmd_handler, std::shared_ptr<NotifyEventHandler> events,
                             std::shared_ptr<ServerRequestHandler> server);

  bool HandleDirect(const ConnPtr& conn, const SimplePacket& packet) override;

 private:
  command::conn::ConnHandler& conn_cmd_handler_;
  std::shared_ptr<NotifyEventHandler> event_cmd_handler_;
  std::shared_ptr<ServerRequestHandler> server_cmd_handler_;
  // Ignored notifications come with every status change of every device
  // that sends them: their warning is coalesced per connection.
  util::log::CoalescedWarningPerKey<command::packet::ConnPacketHeader> ignored_;
};

}  // namespace proto::handler::packet
