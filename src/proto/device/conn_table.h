#pragma once

// What the DeviceManager and the outgoing connector use of the connection
// table and of a dialled connection, kept narrow so that the manager can be
// tested with a fake table.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "absl/status/statusor.h"
#include "proto/device/types.h"

namespace proto::device {

// The handle of one registered device socket.
using Conn = std::shared_ptr<void>;

// The connection events the connection table announces.
enum class ConnectionEventType : int32_t {
  DISCONNECTED = 0,
  TCP_CONNECTED = 1,
  TLS_CONNECTED = 2,
};

struct ConnectionEvent {
  uint32_t DeviceID = 0;
  ConnectionEventType Type = ConnectionEventType::DISCONNECTED;
};

class ConnTable {
 public:
  virtual ~ConnTable() = default;
  // The connection identified with `device_id`, or "Cannot get connection".
  virtual absl::StatusOr<Conn> GetConn(uint32_t device_id) = 0;
  // Closes and unregisters one connection (DISCONNECTED when identified).
  virtual void Delete(const Conn& conn) = 0;
  // Closes every connection identified with `device_id`.
  virtual void DeleteByID(uint32_t device_id) = 0;
  // Closes every identified connection.
  virtual void DeleteAll() = 0;
};

// A finished dial: the identity the device stated and its registered
// connection (receive loop running, connection event announced).
struct DialResult {
  uint32_t DeviceID = 0;
  DeviceType Type = 0;
  Conn conn;
};

// The outgoing connector.
class ConnectHandler {
 public:
  virtual ~ConnectHandler() = default;
  // Dial `address` ("host:port") over plain TCP (Connect) or TLS with the
  // gateway in the TLS server role (ConnectSSL) and run the device handshake,
  // both in the calling thread. With `expected_id` set, a device that states
  // another ID is closed before it is identified and the dial fails.
  virtual absl::StatusOr<DialResult> Connect(const std::string& address,
                                             std::optional<uint32_t> expected_id) = 0;
  virtual absl::StatusOr<DialResult> ConnectSSL(const std::string& address,
                                                std::optional<uint32_t> expected_id) = 0;
};

}  // namespace proto::device
