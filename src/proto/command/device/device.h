#pragma once

// Whole-device commands: the capability record, lock and unlock, reboot,
// factory reset, database clear, configuration reset, clock, PIN-hash key,
// firmware and display-resource uploads, each on one device and, where the
// services need it, on many at once.
//
// Every command is one row of data (command code, Code, params, time-out
// class, error context) executed by one function of the transport; a Multi
// form hands the same row and arguments to the fan-out, which starts the
// command on every target at once and returns one DeviceError per failed
// device (none when all succeeded or the table is empty). Payloads (firmware
// images, resource data) are built once and shared read-only by every target.
//
// Single-device operations block the calling thread for one exchange, Multi
// forms until the slowest target has answered; neither may run on a device
// I/O thread. The handler holds no mutable state: any thread may call any
// operation at any time.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/device/data/capabilities.h"
#include "proto/command/device/data/resource.h"
#include "proto/command/multi/multi.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/err/device_error.h"
#include "proto/packet/shared_bytes.h"

namespace proto::command::device {

using multi::ConnTable;
using packet::ConnPtr;
using proto::err::DeviceError;
using proto::packet::SharedBytes;

inline constexpr size_t kHashKeySize = 32;
inline constexpr size_t kHashKeyPayloadSize = 64;
using HashKey = std::array<uint8_t, kHashKeySize>;

// The rows. Failures of rows without a context reach the caller as the
// transport reports them, unlogged.
namespace rows {
using proto::packet::Command;
using packet::DeviceCommand;
using packet::TimeoutClass;
inline constexpr DeviceCommand kGetCapability{.command = Command::KX_CMD_GET_DEVICE_CAPABILITY,
                                              .error_context = "Cannot get device capability"};
inline constexpr DeviceCommand kClearDB{.command = Command::KX_CMD_RESET_DATABASE};
inline constexpr DeviceCommand kFactoryReset{.command = Command::KX_CMD_FACTORY_RESET};
inline constexpr DeviceCommand kLockDevice{.command = Command::KX_CMD_LOCK_DEVICE};
inline constexpr DeviceCommand kUnlockDevice{.command = Command::KX_CMD_UNLOCK_DEVICE};
inline constexpr DeviceCommand kReboot{.command = Command::KX_CMD_REBOOT_DEVICE};
// Code: 1 to clear the database too.
inline constexpr DeviceCommand kResetConfigWithNetwork{.command = Command::KX_CMD_RESET_CONFIG};
inline constexpr DeviceCommand kResetConfigKeepNetwork{.command = Command::KX_CMD_RESET_CONFIG_EX};
inline constexpr DeviceCommand kGetTime{.command = Command::KX_CMD_GET_TIME, .error_context = "Cannot get time"};
inline constexpr DeviceCommand kSetTime{.command = Command::KX_CMD_SET_TIME};  // Param1: the time
inline constexpr DeviceCommand kGetHashKey{.command = Command::KX_CMD_GET_HASH_KEY,
                                           .error_context = "Cannot get hash key"};
inline constexpr DeviceCommand kSetHashKey{.command = Command::KX_CMD_SET_HASH_KEY};  // 64-byte payload
// Param1: the image length.
inline constexpr DeviceCommand kUpgradeFirmware{
    .command = Command::KX_CMD_UPDATE_FIRMWARE, .code = 0xFF, .timeout = TimeoutClass::kUpgradeCmd};
// Code: the resource type; Param1: the payload length; Param2: the index
// (raw upload) or the count (multi-resource upload).
inline constexpr DeviceCommand kUpgradeResource{.command = Command::KX_CMD_UPDATE_RESOURCE,
                                                .timeout = TimeoutClass::kUpgradeCmd};
}  // namespace rows

class DeviceHandler {
 public:
  virtual ~DeviceHandler() = default;

  // Runs `row` with `args` on one device: the transport's error unchanged,
  // or wrapped with the row's context and logged with the connection.
  virtual packet::CommandResult Run(const ConnPtr& conn, uint32_t device_id, const packet::DeviceCommand& row,
                                    packet::CommandArgs args) = 0;
  // Runs `row` with the same `args` on every target at once.
  virtual std::vector<DeviceError> RunMulti(const ConnTable& targets, const packet::DeviceCommand& row,
                                            packet::CommandArgs args) = 0;

  absl::Status ClearDB(const ConnPtr& conn, uint32_t device_id);
  std::vector<DeviceError> ClearDBMulti(const ConnTable& targets);
  absl::Status FactoryReset(const ConnPtr& conn, uint32_t device_id);
  std::vector<DeviceError> FactoryResetMulti(const ConnTable& targets);
  // "Cannot get device capability": cause, or "Cannot parse device
  // capability": cause for a payload shorter than 81 bytes; both logged with
  // the connection. A new record every call; nothing is cached here.
  absl::StatusOr<data::KXDeviceCapabilities> GetCapability(const ConnPtr& conn, uint32_t device_id);
  // The first 32 bytes of the reply: "Cannot get hash key": cause, or
  // "Invalid key: <n>" for a shorter payload; both logged with the connection
  // (the key itself never is).
  absl::StatusOr<HashKey> GetHashKey(const ConnPtr& conn, uint32_t device_id);
  // The device clock (the reply's Param1): "Cannot get time": cause.
  absl::StatusOr<uint32_t> GetTime(const ConnPtr& conn, uint32_t device_id);
  absl::Status LockDevice(const ConnPtr& conn, uint32_t device_id);
  std::vector<DeviceError> LockDeviceMulti(const ConnTable& targets);
  absl::Status Reboot(const ConnPtr& conn, uint32_t device_id);
  std::vector<DeviceError> RebootMulti(const ConnTable& targets);
  absl::Status ResetConfig(const ConnPtr& conn, uint32_t device_id, bool with_network, bool with_db);
  std::vector<DeviceError> ResetConfigMulti(const ConnTable& targets, bool with_network, bool with_db);
  // Sends the key's first 64 bytes, zero-padded to 64.
  absl::Status SetHashKey(const ConnPtr& conn, uint32_t device_id, std::span<const uint8_t> key);
  absl::Status SetTime(const ConnPtr& conn, uint32_t device_id, uint32_t time);
  std::vector<DeviceError> SetTimeMulti(const ConnTable& targets, uint32_t time);
  absl::Status UnlockDevice(const ConnPtr& conn, uint32_t device_id);
  std::vector<DeviceError> UnlockDeviceMulti(const ConnTable& targets);
  // The whole image in one request (the transport splits it into fragments).
  absl::Status UpgradeFirmware(const ConnPtr& conn, uint32_t device_id, SharedBytes firmware);
  std::vector<DeviceError> UpgradeFirmwareMulti(const ConnTable& targets, SharedBytes firmware);
  // Headed resources built by GetResourcePayload; its refusal fails the call
  // (every target of the Multi form) before anything is sent.
  absl::Status UpgradeMultipleResource(const ConnPtr& conn, uint32_t device_id, data::ResourceType type, int index,
                                       int count, std::span<const std::span<const uint8_t>> blocks);
  std::vector<DeviceError> UpgradeMultipleResourceMulti(const ConnTable& targets, data::ResourceType type,
                                                        int index, int count,
                                                        std::span<const std::span<const uint8_t>> blocks);
  // The data bytes unchanged, without a resource header.
  absl::Status UpgradeResource(const ConnPtr& conn, uint32_t device_id, data::ResourceType type, int index,
                               SharedBytes data);
  std::vector<DeviceError> UpgradeResourceMulti(const ConnTable& targets, data::ResourceType type, int index,
                                                SharedBytes data);
};

class DefaultDeviceHandler final : public DeviceHandler {
 public:
  explicit DefaultDeviceHandler(packet::AsyncCmdHandler& async_handler) : async_handler_(async_handler) {}

  packet::CommandResult Run(const ConnPtr& conn, uint32_t device_id, const packet::DeviceCommand& row,
                            packet::CommandArgs args) override;
  std::vector<DeviceError> RunMulti(const ConnTable& targets, const packet::DeviceCommand& row,
                                    packet::CommandArgs args) override;

 private:
  packet::AsyncCmdHandler& async_handler_;
};

// The process-wide handler over the process-wide transport.
DefaultDeviceHandler& GetDeviceHandler();

}  // namespace proto::command::device
