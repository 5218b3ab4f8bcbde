#pragma once

// The process-wide device server and the parts of the device link it hands
// to every accepted socket, built once on first use over the process-wide
// connection table, connection commands and I/O pool.

#include "asio/ip/tcp.hpp"
#include "proto/handler/accept/accept.h"
#include "proto/handler/packet/async_packet_handler.h"
#include "proto/server/device_server.h"

namespace proto::server {

// The receive loop of every device connection. Event notifications go to the
// process-wide realtime registry, matching requests to the process-wide
// server-matching handler.
handler::packet::AsyncPacketHandler& GetReceiveLoop();

// The accept path over the process-wide parts.
const handler::accept::AcceptDeps& GetAcceptDeps();

// The accept routine handed to Start: the accept path for one socket.
void Accept(asio::ip::tcp::socket socket, bool tls);

// The process-wide device server on the device I/O pool. Its Start reads the
// certificate files (InitCert) and the device TLS configuration, and starts
// the DeviceManager's connection-event task.
DefaultDeviceServer& GetServer();

}  // namespace proto::server
