#pragma once

// Device-side configuration records. They hold their defaults from process
// initialisation on, are replaced once at start-up from a configuration file
// that was read successfully, and are read without locks afterwards.

#include <cstdint>
#include <string>

namespace proto::config {

struct CertConfig {
  std::string Dir;         // "dir"
  std::string CACert;      // "ca_cert"
  std::string ServerCert;  // "server_cert"
  std::string ServerKey;   // "server_key"

  void SetDefault() {
    Dir = "cert";
    CACert = "ca.crt";
    ServerCert = "server.crt";
    ServerKey = "server_key.pem";
  }
};

struct ServerConfig {
  std::string IP;                 // "ip"
  int32_t Port = 0;               // "port"
  int32_t SSLPort = 0;            // "ssl_port"
  int32_t ReconnectInterval = 0;  // "reconnect_interval", milliseconds

  void SetDefault() {
    IP = "";
    Port = 51212;
    SSLPort = 51213;
    ReconnectInterval = 30000;
  }
};

// All values are whole milliseconds; 0 means no time-out.
struct TimeoutConfig {
  int64_t CmdTimeout = 0;           // "cmd"
  int64_t LongCmdTimeout = 0;       // "long_cmd"
  int64_t InputCmdTimeout = 0;      // "input_cmd"
  int64_t FaceInputCmdTimeout = 0;  // "face_input_cmd"
  int64_t UpgradeCmdTimeout = 0;    // "upgrade_cmd"
  int64_t KeepAliveTimeout = 0;     // "keep_alive"

  void SetDefault() {
    CmdTimeout = 5000;
    LongCmdTimeout = 10000;
    InputCmdTimeout = 10000;
    FaceInputCmdTimeout = 60000;
    UpgradeCmdTimeout = 30000;
    KeepAliveTimeout = 32000;
  }
};

// The process-wide values (defaults until replaced at start-up).
const CertConfig& DeviceCertConfig();
const ServerConfig& DeviceServerConfig();
const TimeoutConfig& DeviceTimeoutConfig();
void SetCertConfig(const CertConfig& config);
void SetServerConfig(const ServerConfig& config);
void SetTimeoutConfig(const TimeoutConfig& config);

}  // namespace proto::config
