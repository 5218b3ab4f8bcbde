#pragma once

// The outgoing connector: dials a device from device_server.ip, takes the TLS
// server role on the dialled socket for TLS, runs the device handshake,
// registers and identifies the connection, announces it and starts its
// receive loop. The accept filter does not apply; recording the device is
// the caller's step (the DeviceManager).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "proto/command/conn/conn_handler.h"
#include "proto/crypto/server/tls_config.h"
#include "proto/device/conn_table.h"
#include "proto/handler/packet/async_packet_handler.h"
#include "proto/socket/connection/connection_handler.h"

namespace proto::device::connect {

class DefaultConnectHandler final : public ConnectHandler {
 public:
  DefaultConnectHandler(socket::connection::ConnectionHandler& conn_handler,
                        command::conn::ConnHandler& conn_cmd_handler,
                        handler::packet::AsyncPacketHandler& async_handler,
                        std::function<std::shared_ptr<const crypto::server::TlsConfig>()> tls_config)
      : conn_handler_(conn_handler),
        conn_cmd_handler_(conn_cmd_handler),
        async_handler_(async_handler),
        tls_config_(std::move(tls_config)) {}

  // Errors, each "context: cause": "Cannot resolve the device address",
  // "Cannot connect to the device", "Cannot handshake the direct connection"
  // (also for a device stating another ID than `expected_id`).
  absl::StatusOr<DialResult> Connect(const std::string& address,
                                     std::optional<uint32_t> expected_id) override;
  // As Connect, and "Cannot SSL handshake", "Cannot handshake the direct SSL
  // connection".
  absl::StatusOr<DialResult> ConnectSSL(const std::string& address,
                                        std::optional<uint32_t> expected_id) override;

 private:
  absl::StatusOr<DialResult> Dial(const std::string& address, bool tls,
                                  std::optional<uint32_t> expected_id);

  socket::connection::ConnectionHandler& conn_handler_;
  command::conn::ConnHandler& conn_cmd_handler_;
  handler::packet::AsyncPacketHandler& async_handler_;
  std::function<std::shared_ptr<const crypto::server::TlsConfig>()> tls_config_;
};

}  // namespace proto::device::connect
