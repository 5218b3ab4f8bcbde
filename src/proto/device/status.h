#pragma once

// Connection status of a device, as stored in the device table and sent to
// status subscribers. The API's ruvo.connect.Status has the same names and
// numbers, so values pass between the two unchanged.

#include <cstdint>
#include <string>

namespace proto::device {

enum class Status : int32_t {
  DISCONNECTED = 0,
  TCP_CONNECTED = 1,
  TLS_CONNECTED = 2,
  TCP_CANNOT_CONNECT = 256,
  TCP_NOT_ALLOWED = 257,  // only sent to subscribers, never stored
  TLS_CANNOT_CONNECT = 512,
  TLS_NOT_ALLOWED = 513,  // only sent to subscribers, never stored
};

// The status name, or "Status(<n>)" for a value without a name.
std::string StatusName(Status status);

inline std::string FormatValue(Status status, bool /*plus*/) { return StatusName(status); }

// 1 or 2.
inline bool IsConnectedStatus(Status status) {
  return status == Status::TCP_CONNECTED || status == Status::TLS_CONNECTED;
}

// The status a connection over TLS (or plain TCP) is recorded with.
inline Status ConnectedStatus(bool use_ssl) {
  return use_ssl ? Status::TLS_CONNECTED : Status::TCP_CONNECTED;
}
inline Status CannotConnectStatus(bool use_ssl) {
  return use_ssl ? Status::TLS_CANNOT_CONNECT : Status::TCP_CANNOT_CONNECT;
}
inline Status NotAllowedStatus(bool use_ssl) {
  return use_ssl ? Status::TLS_NOT_ALLOWED : Status::TCP_NOT_ALLOWED;
}

}  // namespace proto::device
