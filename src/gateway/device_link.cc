#include "gateway/device_link.h"

#include "proto/server/link_wiring.h"

namespace gateway {

absl::Status LinkDeviceServer::Start(int port, int ssl_port) {
  absl::Status st = server_.Start(port, ssl_port, accept_);
  if (!st.ok()) {
    server_.Stop();
  }
  return st;
}

DeviceServer& GetLinkDeviceServer() {
  static LinkDeviceServer* const server =
      new LinkDeviceServer(proto::server::GetServer(), proto::server::Accept);
  return *server;
}

}  // namespace gateway
