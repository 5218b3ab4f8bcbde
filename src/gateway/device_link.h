#pragma once

// The device server of the device link as the start-up drives it (step 2):
// plain TCP and TLS listeners on all interfaces, the accept path for every
// socket and the DeviceManager's connection-event task.

#include "gateway/startup.h"
#include "proto/server/device_server.h"

namespace gateway {

class LinkDeviceServer final : public DeviceServer {
 public:
  LinkDeviceServer(proto::server::DefaultDeviceServer& server, proto::server::AcceptHandler accept)
      : server_(server), accept_(std::move(accept)) {}
  // On failure the listener that did open is closed again.
  absl::StatusOr<DevicePorts> Start(int port, int ssl_port) override;
  void Stop() override { server_.Stop(); }

 private:
  proto::server::DefaultDeviceServer& server_;
  proto::server::AcceptHandler accept_;
};

// The process-wide device server with the process-wide accept path.
DeviceServer& GetLinkDeviceServer();

}  // namespace gateway
