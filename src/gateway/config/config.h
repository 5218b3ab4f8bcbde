#pragma once

// The whole configuration file as one record, held in one process-wide value.

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "proto/config/config.h"
#include "util/cert/cert_config.h"
#include "util/log/log.h"

namespace gateway::config {

struct GatewayNetworkConfig {
  std::string IP;           // "ip"
  int32_t Port = 0;         // "port"
  int32_t MaxRecvSize = 0;  // "max_recv_size"
};

struct MasterGatewayNetworkConfig {
  bool Use = false;  // "use"
  std::string IP;    // "ip"
  int32_t Port = 0;  // "port"
};

struct GatewayConfig {
  util::cert::CertConfig Cert;                // "cert"
  proto::config::ServerConfig DeviceServer;   // "device_server"
  proto::config::TimeoutConfig Timeout;       // "timeout"
  GatewayNetworkConfig GRPCServer;            // "rpc_server"
  MasterGatewayNetworkConfig MasterGateway;   // "master_gateway"
  util::log::LogConfig Log;                   // "log"

  void SetDefault();
};

// The process-wide configuration (all zero until InitConfig).
GatewayConfig& GetGatewayConfig();

// Reads and decodes `path` into the process-wide configuration.
absl::Status ReadConfig(const std::string& path);
// ReadConfig, then hands the sections to the device side and to logging.
absl::Status InitConfig(const std::string& path);

}  // namespace gateway::config
