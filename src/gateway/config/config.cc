#include "gateway/config/config.h"

namespace gateway::config {

void GatewayConfig::SetDefault() {
  Cert.SetDefault();
  DeviceServer.SetDefault();
  Timeout.SetDefault();
  GRPCServer = {"localhost", 4000, 75497472};
  MasterGateway = {false, "", 4010};
  Log.SetDefault();
}

GatewayConfig& GetGatewayConfig() {
  static GatewayConfig* config = new GatewayConfig();
  return *config;
}

}  // namespace gateway::config
