#pragma once

// The whole configuration file as one record, held in one process-wide value.
// It is written once on the main thread during start-up and read without
// locks afterwards.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "absl/status/status.h"
#include "gateway/config/max_recv_size.h"
#include "proto/config/config.h"
#include "util/cert/cert_config.h"
#include "util/fmt/fields.h"
#include "util/log/log.h"

namespace gateway::config {

struct GatewayNetworkConfig {
  static constexpr int32_t kDefaultMaxRecvSize = config::kDefaultMaxRecvSize;

  std::string IP;           // "ip"
  int32_t Port = 0;         // "port"
  int32_t MaxRecvSize = 0;  // "max_recv_size"
  // Bound of a failed Multi call's detail, in bytes; 0: no bound.
  int32_t MaxErrorDetails = 0;  // "max_error_details"

  // The gRPC message size limit in force: MaxRecvSize, or the default when it
  // is zero or negative (warned once).
  int32_t MaxRecvSizeOrDefault() const;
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

// Field lists (%+v name, JSON key, member) for printing and decoding.
template <typename R, typename Fn>
  requires std::same_as<std::remove_const_t<R>, GatewayNetworkConfig>
void VisitConfigFields(R& c, Fn&& fn) {
  fn("IP", "ip", c.IP);
  fn("Port", "port", c.Port);
  fn("MaxRecvSize", "max_recv_size", c.MaxRecvSize);
  fn("MaxErrorDetails", "max_error_details", c.MaxErrorDetails);
}

template <typename R, typename Fn>
  requires std::same_as<std::remove_const_t<R>, MasterGatewayNetworkConfig>
void VisitConfigFields(R& c, Fn&& fn) {
  fn("Use", "use", c.Use);
  fn("IP", "ip", c.IP);
  fn("Port", "port", c.Port);
}

template <typename R, typename Fn>
  requires std::same_as<std::remove_const_t<R>, GatewayConfig>
void VisitConfigFields(R& c, Fn&& fn) {
  fn("Cert", "cert", c.Cert);
  fn("DeviceServer", "device_server", c.DeviceServer);
  fn("Timeout", "timeout", c.Timeout);
  fn("GRPCServer", "rpc_server", c.GRPCServer);
  fn("MasterGateway", "master_gateway", c.MasterGateway);
  fn("Log", "log", c.Log);
}

inline std::string FormatValue(const GatewayNetworkConfig& c, bool plus) {
  return util::fmt::FormatFields(c, plus);
}
inline std::string FormatValue(const MasterGatewayNetworkConfig& c, bool plus) {
  return util::fmt::FormatFields(c, plus);
}
inline std::string FormatValue(const GatewayConfig& c, bool plus) {
  return util::fmt::FormatFields(c, plus);
}

// The process-wide configuration: all zero until ReadConfig / InitConfig.
GatewayConfig& GetGatewayConfig();

// Reads and decodes `path` into the process-wide configuration. Keys missing
// from a file that was read stay zero, but for the ports and time-outs, which
// take their defaults (a time-out also when the file gives 0 or less); one
// warning names every missing key with the value taken where it is not zero,
// another the time-outs of 0 or less. On any read or decode failure every
// setting takes its default and the error is returned. On success `cert.dir`
// and `log.filename` are made absolute against the file's directory.
absl::Status ReadConfig(const std::string& path);

// ReadConfig, then hands the sections to the device side and to logging
// (where a log file gets the warning of missing keys again). On failure only
// the default log settings are applied and the device-side records are left
// as they are.
absl::Status InitConfig(const std::string& path);

// The ports the start-up uses, each checked to be a TCP port (0 to 65535; 0
// picks any free one): rpc_server.port, device_server.port and ssl_port, and
// the master gateway's: the port of `master_address` (-g) when it is given
// and written as a number, else master_gateway.port when master_gateway.use
// is set. InvalidArgument naming the first that is not, with its value
// ("Invalid rpc_server.port in the config file: 70000 is not a port (0 to
// 65535)"): a port is never taken modulo 65536.
absl::Status CheckPorts(const GatewayConfig& config, std::string_view master_address);

}  // namespace gateway::config
