// The process-wide DeviceManager over the process-wide connection table and
// an outgoing connector on the process-wide device link.

#include "proto/command/conn/conn_handler.h"
#include "proto/crypto/server/tls_config.h"
#include "proto/device/connect/connect_handler.h"
#include "proto/device/default_device_manager.h"
#include "proto/server/link_wiring.h"
#include "proto/socket/connection/connection_handler.h"

namespace proto::device {

DeviceManager& GetManager() {
  static DefaultDeviceManager* const manager = [] {
    auto* table = new LinkConnTable(socket::connection::GetConnectionHandler());
    auto* connector = new connect::DefaultConnectHandler(
        socket::connection::GetConnectionHandler(), command::conn::GetConnHandler(),
        server::GetReceiveLoop(), [] { return crypto::server::GetTLSConfig(); });
    auto* m = new DefaultDeviceManager(*table, *connector);
    m->StartReconnectTask();
    return m;
  }();
  return *manager;
}

}  // namespace proto::device
