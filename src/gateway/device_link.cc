/*
 * Adapts the proto device server to the start-up's DeviceServer interface and keeps one
 * process-wide instance.
 */
#include "gateway/device_link.h"

#include "proto/server/link_wiring.h"

namespace gateway {

absl::StatusOr<DevicePorts> LinkDeviceServer::Start(int port, int ssl_port) {
  if (absl::Status st = server_.Start(port, ssl_port, accept_); !st.ok()) {
    server_.Stop();
    return st;
  }
  return DevicePorts{server_.tcp_port(), server_.tls_port()};
}

DeviceServer& GetLinkDeviceServer() {
  // The instance is never deleted, so it stays valid during static destruction at exit.
  static LinkDeviceServer* const server =
      new LinkDeviceServer(proto::server::GetServer(), proto::server::Accept);
  return *server;
}

}  // namespace gateway
