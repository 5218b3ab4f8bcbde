#include "gateway/startup.h"

namespace gateway {

int StartServices(config::GatewayConfig& config, const std::string& master_address) {
  // The gRPC server and the device server are not wired yet.
  return 0;
}

}  // namespace gateway
