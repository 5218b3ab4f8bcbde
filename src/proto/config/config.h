#pragma once

// Device-side configuration records. They hold their defaults from process
// initialisation on and are replaced at start-up from a configuration file
// that was read successfully. Any thread may read them while another replaces
// them (tests shorten time-outs while connections run): a reader gets a copy.

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

#include "util/fmt/fields.h"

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

// Field lists (%+v name, JSON key, member) for printing and decoding.
template <typename R, typename Fn>
  requires std::same_as<std::remove_const_t<R>, CertConfig>
void VisitConfigFields(R& c, Fn&& fn) {
  fn("Dir", "dir", c.Dir);
  fn("CACert", "ca_cert", c.CACert);
  fn("ServerCert", "server_cert", c.ServerCert);
  fn("ServerKey", "server_key", c.ServerKey);
}

template <typename R, typename Fn>
  requires std::same_as<std::remove_const_t<R>, ServerConfig>
void VisitConfigFields(R& c, Fn&& fn) {
  fn("IP", "ip", c.IP);
  fn("Port", "port", c.Port);
  fn("SSLPort", "ssl_port", c.SSLPort);
  fn("ReconnectInterval", "reconnect_interval", c.ReconnectInterval);
}

template <typename R, typename Fn>
  requires std::same_as<std::remove_const_t<R>, TimeoutConfig>
void VisitConfigFields(R& c, Fn&& fn) {
  fn("CmdTimeout", "cmd", c.CmdTimeout);
  fn("LongCmdTimeout", "long_cmd", c.LongCmdTimeout);
  fn("InputCmdTimeout", "input_cmd", c.InputCmdTimeout);
  fn("FaceInputCmdTimeout", "face_input_cmd", c.FaceInputCmdTimeout);
  fn("UpgradeCmdTimeout", "upgrade_cmd", c.UpgradeCmdTimeout);
  fn("KeepAliveTimeout", "keep_alive", c.KeepAliveTimeout);
}

inline std::string FormatValue(const CertConfig& c, bool plus) { return util::fmt::FormatFields(c, plus); }
inline std::string FormatValue(const ServerConfig& c, bool plus) { return util::fmt::FormatFields(c, plus); }
inline std::string FormatValue(const TimeoutConfig& c, bool plus) { return util::fmt::FormatFields(c, plus); }

// The process-wide values (defaults until replaced), as copies. Any thread.
CertConfig DeviceCertConfig();
ServerConfig DeviceServerConfig();
TimeoutConfig DeviceTimeoutConfig();
void SetCertConfig(const CertConfig& config);
void SetServerConfig(const ServerConfig& config);
void SetTimeoutConfig(const TimeoutConfig& config);

}  // namespace proto::config
