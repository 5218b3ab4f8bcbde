#pragma once

// What the DeviceManager uses of the connection table and of the outgoing
// connector, kept narrow so that the manager can be tested with fakes.
// LinkConnTable binds it to the process-wide connection table.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "proto/socket/connection/connection_handler.h"

namespace proto::device {

using Conn = ::proto::socket::connection::ConnPtr;
using ::proto::socket::connection::ConnectionEvent;
using ::proto::socket::connection::ConnectionEventQueue;
using ::proto::socket::connection::ConnectionEventType;
using ::proto::socket::connection::KXHandshake;
using ::proto::socket::connection::SystemInfo;

class ConnTable {
 public:
  virtual ~ConnTable() = default;
  // The (most recently identified) connection of `device_id`, or "Cannot get
  // connection".
  virtual absl::StatusOr<Conn> GetConn(uint32_t device_id) = 0;
  // Whether a connection is identified with `device_id` (logs nothing).
  virtual bool HasConn(uint32_t device_id) = 0;
  // The connection GetConn returns, or none; logs nothing.
  virtual std::optional<Conn> FindConn(uint32_t device_id) = 0;
  // Whether `conn` is still registered (logs nothing).
  virtual bool IsRegistered(const Conn& conn) = 0;
  // Closes and unregisters one connection (DISCONNECTED when identified).
  virtual void Delete(const Conn& conn) = 0;
  // Closes every connection identified with `device_id`.
  virtual void DeleteByID(uint32_t device_id) = 0;
  // Closes every identified connection.
  virtual void DeleteAll() = 0;
  // Identity and handshake record of the connection of `device_id`, or
  // "Cannot find info".
  virtual absl::StatusOr<std::pair<SystemInfo, KXHandshake>> GetInfo(uint32_t device_id) = 0;
  // IDs of connected devices of type 29 or 30, and all others.
  virtual std::pair<std::vector<uint32_t>, std::vector<uint32_t>> GetZ4(
      const std::vector<uint32_t>& device_ids) = 0;
  // Where connection events are offered (without waiting) from now on.
  virtual void SetConnectionListener(std::shared_ptr<ConnectionEventQueue> queue) = 0;
};

// ConnTable over a ConnectionHandler.
class LinkConnTable final : public ConnTable {
 public:
  explicit LinkConnTable(::proto::socket::connection::ConnectionHandler& table) : table_(table) {}
  absl::StatusOr<Conn> GetConn(uint32_t device_id) override { return table_.GetConn(device_id); }
  bool HasConn(uint32_t device_id) override { return FindConn(device_id).has_value(); }
  std::optional<Conn> FindConn(uint32_t device_id) override {
    std::vector<Conn> conns;
    std::map<const ::proto::socket::connection::Connection*, uint32_t> ids;
    std::vector<uint32_t> missing;
    table_.GetConns({device_id}, &conns, &ids, &missing);
    return conns.empty() ? std::nullopt : std::optional<Conn>(conns.front());
  }
  bool IsRegistered(const Conn& conn) override { return table_.Contains(conn); }
  void Delete(const Conn& conn) override { table_.Delete(conn); }
  void DeleteByID(uint32_t device_id) override { table_.DeleteByID(device_id); }
  void DeleteAll() override { table_.DeleteAll(); }
  absl::StatusOr<std::pair<SystemInfo, KXHandshake>> GetInfo(uint32_t device_id) override {
    return table_.GetInfo(device_id);
  }
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> GetZ4(
      const std::vector<uint32_t>& device_ids) override {
    std::pair<std::vector<uint32_t>, std::vector<uint32_t>> split;
    table_.GetZ4(device_ids, &split.first, &split.second);
    return split;
  }
  void SetConnectionListener(std::shared_ptr<ConnectionEventQueue> queue) override {
    table_.SetConnectionListener(std::move(queue));
  }

 private:
  ::proto::socket::connection::ConnectionHandler& table_;
};

// A finished dial: the identity the device stated and its registered
// connection (identified, connection event announced, receive loop running).
struct DialResult {
  SystemInfo info;
  Conn conn;
};

// The outgoing connector.
class ConnectHandler {
 public:
  virtual ~ConnectHandler() = default;
  // Dial `address` ("host:port") over plain TCP (Connect) or TLS with the
  // gateway in the TLS server role (ConnectSSL) and run the device handshake;
  // the calling thread waits for the outcome (never an I/O thread). With
  // `expected_id` set, a device that states another ID is closed before it is
  // identified and the dial fails.
  virtual absl::StatusOr<DialResult> Connect(const std::string& address,
                                             std::optional<uint32_t> expected_id) = 0;
  virtual absl::StatusOr<DialResult> ConnectSSL(const std::string& address,
                                                std::optional<uint32_t> expected_id) = 0;
};

}  // namespace proto::device
