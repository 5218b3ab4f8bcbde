#pragma once

// Records of the DeviceManager: the device table entry, status changes, the
// accept filter, pending devices, slave devices and dial requests. Each record
// prints in the two value forms of util/fmt ({v1 v2} and {Name:v1 Name2:v2}).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "proto/device/status.h"

namespace proto::device {

// The model code a device states in its handshake.
using DeviceType = uint32_t;

enum class ConnectionMode : uint8_t {
  SERVER_TO_DEVICE = 0,  // the gateway dials
  DEVICE_TO_SERVER = 1,  // the device dials
};

// One entry of the device table, keyed by DeviceID.
struct DeviceInfo {
  uint32_t DeviceID = 0;
  DeviceType Type = 0;
  device::ConnectionMode ConnectionMode = device::ConnectionMode::SERVER_TO_DEVICE;
  std::array<uint8_t, 3> Reserved{};
  std::string IPAddr;
  int32_t Port = 0;
  device::Status Status = device::Status::DISCONNECTED;
  bool AutoReconnect = false;
  bool UseSSL = false;

  bool IsConnected() const { return IsConnectedStatus(Status); }
  // An automatic-reconnection entry: dialled by the gateway, kept when its
  // connection ends, removed only by DeleteAsyncConnection.
  bool IsAsyncConnection() const {
    return ConnectionMode == device::ConnectionMode::SERVER_TO_DEVICE && AutoReconnect;
  }
  bool IsAcceptable() const {
    return ConnectionMode == device::ConnectionMode::DEVICE_TO_SERVER && !IsConnected();
  }
};

// One item of a status subscription.
struct StatusChange {
  uint32_t DeviceID = 0;
  device::Status Status = device::Status::DISCONNECTED;
  absl::Time Timestamp;
};

struct AcceptFilter {
  bool AllowAll = false;
  std::vector<uint32_t> DeviceIDs;
  std::vector<std::string> IPAddrs;
  std::vector<std::string> SubnetMasks;  // stored and returned, never consulted
};

// A device the accept filter refused, keyed by DeviceID.
struct PendingDeviceInfo {
  uint32_t DeviceID = 0;
  DeviceType Type = 0;
  std::string IPAddr;
  absl::Time LastTryTime;
};

// Which list of a parent's slave record.
enum class SlaveKind { kRS485, kWiegand };

// The slave devices behind one parent, keyed by the parent's DeviceID.
struct SlaveInfo {
  uint32_t DeviceID = 0;
  std::vector<uint32_t> RS485SlaveIDs;
  std::vector<uint32_t> WiegandSlaveIDs;
};

// A device to dial once.
struct ConnectInfo {
  std::string IPAddr;
  int32_t Port = 0;
  bool UseSSL = false;
};

// A device to keep connected.
struct AsyncConnectInfo {
  uint32_t DeviceID = 0;
  std::string IPAddr;
  int32_t Port = 0;
  bool UseSSL = false;
};

std::string FormatValue(ConnectionMode mode, bool plus);
std::string FormatValue(const DeviceInfo& info, bool plus);
std::string FormatValue(const StatusChange& change, bool plus);
std::string FormatValue(const AcceptFilter& filter, bool plus);
std::string FormatValue(const PendingDeviceInfo& info, bool plus);
std::string FormatValue(const SlaveInfo& info, bool plus);
std::string FormatValue(const ConnectInfo& info, bool plus);
std::string FormatValue(const AsyncConnectInfo& info, bool plus);

// The dial address "<IPAddr>:<Port>".
std::string DialAddress(const std::string& ip, int32_t port);

}  // namespace proto::device
