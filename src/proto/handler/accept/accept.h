#pragma once

// The accept path of the device server: for each accepted socket, register
// it, run the device handshake, ask the accept filter, then either record the
// device and start its receive loop or close it and list it as pending.
// Everything runs on the device I/O threads without blocking.

#include <functional>
#include <memory>

#include "absl/status/status.h"
#include "asio/ip/tcp.hpp"
#include "proto/command/conn/conn_handler.h"
#include "proto/crypto/server/tls_config.h"
#include "proto/device/device_manager.h"
#include "proto/handler/packet/async_packet_handler.h"
#include "proto/socket/connection/connection_handler.h"

namespace proto::handler::accept {

// What the accept path works with (all outlive every accepted socket).
struct AcceptDeps {
  socket::connection::ConnectionHandler& table;
  command::conn::ConnHandler& conn_cmd;
  packet::AsyncPacketHandler& loop;
  device::DeviceManager& manager;
  // The device TLS configuration (null: TLS sockets cannot be served).
  std::function<std::shared_ptr<const crypto::server::TlsConfig>()> tls_config;
};

using AcceptDone = std::function<void(absl::Status)>;

// Runs the accept path for one socket of the plain TCP (`tls` false) or TLS
// listener and returns at once. `done`, when given, gets the outcome on an
// I/O thread: OK for a recorded device; "Cannot accept the connection: ..."
// for a failed handshake; "Device is not allowed" for a refused device.
void Accept(asio::ip::tcp::socket socket, bool tls, const AcceptDeps& deps, AcceptDone done = {});

}  // namespace proto::handler::accept
