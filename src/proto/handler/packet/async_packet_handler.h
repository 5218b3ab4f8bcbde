#pragma once

// The receive loop of an identified connection and its keep-alive
// supervisor, both on the connection's strand (no thread per connection).
//
// The loop reads packet after packet; each is offered to the dispatcher of
// device-originated packets and otherwise handed to the request waiting for
// it in the pending-request table. It reads the next packet only after the
// waiter has taken the current one, so responses keep their order. Any read
// failure ends the loop and removes the connection from the table.
//
// The supervisor sends a keep-alive after timeout.keep_alive without any
// packet and removes the connection when no packet at all arrives within
// timeout.cmd after it (0 disables either wait).

#include <cstdint>
#include <functional>

#include "proto/command/conn/conn_handler.h"
#include "proto/command/queue/pending.h"
#include "proto/handler/packet/direct_packet_handler.h"
#include "proto/socket/connection/connection_handler.h"
#include "proto/socket/tcp/tcp_handler.h"

namespace proto::handler::packet {

class AsyncPacketHandler {
 public:
  virtual ~AsyncPacketHandler() = default;
  // Starts the loop for `conn`, identified as `device_id` (the DeviceID of
  // keep-alive requests), and returns at once; `on_end` runs on the strand
  // when the loop has ended and the connection has been removed.
  virtual void Run(const ConnPtr& conn, uint32_t device_id, std::function<void()> on_end = {}) = 0;
};

class DefaultAsyncPacketHandler final : public AsyncPacketHandler {
 public:
  DefaultAsyncPacketHandler(socket::tcp::TCPHandler& tcp_handler, socket::connection::ConnectionHandler& conn_handler,
                            DirectPacketHandler& direct_handler, command::conn::ConnHandler& conn_cmd_handler,
                            command::queue::PendingTable& pending)
      : tcp_handler_(tcp_handler),
        conn_handler_(conn_handler),
        direct_handler_(direct_handler),
        conn_cmd_handler_(conn_cmd_handler),
        pending_(pending) {}

  void Run(const ConnPtr& conn, uint32_t device_id, std::function<void()> on_end = {}) override;

 private:
  friend class ReceiveLoop;
  socket::tcp::TCPHandler& tcp_handler_;
  socket::connection::ConnectionHandler& conn_handler_;
  DirectPacketHandler& direct_handler_;
  command::conn::ConnHandler& conn_cmd_handler_;
  command::queue::PendingTable& pending_;
};

}  // namespace proto::handler::packet
