/*
 * Sorts each packet read on a connection's strand and consumes those that are not responses.
 * Keep-alive requests are answered inline and keep-alive responses only logged. Event
 * notifications and server-matching requests go to their optional handlers in tasks posted off the
 * strand. The four other notification commands only feed a per-connection coalesced warning, and
 * acknowledgements are dropped. Returning false passes the packet on to the pending-request table.
 * The order of the checks matters: a keep-alive or notification that also counts as an
 * acknowledgement is taken by its own branch first.
 */
#include "proto/handler/packet/direct_packet_handler.h"

#include "asio/post.hpp"
#include "proto/socket/connection/connection.h"
#include "util/log/log.h"

namespace proto::handler::packet {
namespace {

using proto::packet::Command;

bool IsIgnoredNotification(Command c) {
  return c == Command::KX_CMD_NOTIFY_CONFIG || c == Command::KX_CMD_NOTIFY_INPUT ||
         c == Command::KX_CMD_NOTIFY_ALARM || c == Command::KX_CMD_NOTIFY_STATUS;
}

bool IsMatchingRequest(Command c) {
  return c == Command::KX_CMD_SERVER_VERIFY || c == Command::KX_CMD_SERVER_IDENTIFY ||
         c == Command::KX_CMD_CHECK_APB_VIOLATION || c == Command::KX_CMD_QUERY_USER_PHRASE;
}

// Runs `task` on the I/O pool, outside the connection's strand, so that the
// receive loop goes on reading while it works.
template <typename F>
void StartTask(const ConnPtr& conn, F task) {
  // The task is posted to the strand's inner executor rather than the strand itself. Tasks are
  // therefore not serialised with the loop or with one another.
  asio::post(conn->strand().get_inner_executor(), std::move(task));
}

}  // namespace

DefaultDirectPacketHandler::DefaultDirectPacketHandler(command::conn::ConnHandler& conn_cmd_handler,
                                                       std::shared_ptr<NotifyEventHandler> events,
                                                       std::shared_ptr<ServerRequestHandler> server)
    : conn_cmd_handler_(conn_cmd_handler),
      event_cmd_handler_(std::move(events)),
      server_cmd_handler_(std::move(server)),
      ignored_([](uint64_t, const command::packet::ConnPacketHeader& last, int64_t count) {
        util::log::WithCount(last.conn.Log(), count).Warningf("Ignore notify command: %s", util::fmt::V(last.header));
      }) {}

bool DefaultDirectPacketHandler::HandleDirect(const ConnPtr& conn, const SimplePacket& packet) {
  const auto& h = packet.Header;
  if (h.Command == Command::KX_CMD_KEEP_ALIVE) {
    if (h.IsResponse()) {
      conn->Log().Tracef("Received keep alive response");
    } else {
      conn->Log().Tracef("Send keep alive response");
      // The response echoes the request's DeviceID and SequenceNO. Its outcome is discarded by the
      // empty callback.
      conn_cmd_handler_.SendKeepAliveResponse(conn, h.DeviceID, h.SequenceNO, [](absl::Status) {});
    }
    return true;
  }
  if (h.Command == Command::KX_CMD_NOTIFY_EVENT) {
    if (auto events = event_cmd_handler_) {
      // The handler's shared_ptr and the packet are captured by value, so both stay alive until
      // the task runs.
      StartTask(conn, [events, packet] { events->HandleNotifyEvent(packet).IgnoreError(); });
    } else {
      conn->Log().Debugf("No event handler: drop %s", util::fmt::V(h));
    }
    return true;
  }
  if (IsIgnoredNotification(h.Command)) {
    // Keyed by connection id. The LogRef lets the coalesced warning use that connection's logger
    // when it is written.
    ignored_.Note(conn->id(), {socket::connection::LogRef(conn), h});
    return true;
  }
  if (IsMatchingRequest(h.Command)) {
    if (auto server = server_cmd_handler_) {
      StartTask(conn, [server, packet] { server->HandleRequest(packet).IgnoreError(); });
    } else {
      conn->Log().Debugf("No server request handler: drop %s", util::fmt::V(h));
    }
    return true;
  }
  // Reached only by packets that matched none of the commands above. Whatever is left after this
  // goes to the pending table.
  if (h.IsAck()) {
    conn->Log().Tracef("Ignore ACK");
    return true;
  }
  return false;
}

}  // namespace proto::handler::packet
