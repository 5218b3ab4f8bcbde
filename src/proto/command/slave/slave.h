#pragma once

// The commands with which the gateway asks a parent device about the slave
// devices wired behind it: discover RS-485 slaves (legacy or extended record
// form), register a list of them, and discover, read and replace the
// parent's list of Wiegand slave devices. Each command is a row; the
// handler runs it on the parent's connection with the device ID the caller
// passes (the parent's) in the request header.
//
// A list reply is the records back to back (8, 12 or 4 bytes each), joined
// over however many packets the device sends; data that ends inside a
// record fails the whole operation.

#include <cstdint>
#include <span>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/config/data/rs485.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"

namespace proto::command::slave {

using packet::ConnPtr;
using proto::command::config::data::KXRS485SlaveDevice;
using proto::command::config::data::KXRS485SlaveDeviceEx;
using proto::packet::Command;

inline constexpr packet::DeviceCommand kSearchRS485{.command = Command::KX_CMD_RS485_DISCOVER,
                                                    .timeout = packet::TimeoutClass::kLongCmd,
                                                    .error_context = "Cannot search RS485 devices",
                                                    .response = packet::ResponseKind::kData};
inline constexpr packet::DeviceCommand kSearchRS485Ex{.command = Command::KX_CMD_RS485_DISCOVER_EX,
                                                      .param1 = 255,
                                                      .timeout = packet::TimeoutClass::kLongCmd,
                                                      .error_context = "Cannot search RS485 Ex devices",
                                                      .response = packet::ResponseKind::kData};
// Param1: the number of records.
inline constexpr packet::DeviceCommand kSetRS485{.command = Command::KX_CMD_RS485_SET_SLAVE,
                                                 .error_context = "Cannot set RS485 devices"};
// Param2: the number of records.
inline constexpr packet::DeviceCommand kSetRS485Ex{
    .command = Command::KX_CMD_RS485_SET_SLAVE_EX, .param1 = 255, .error_context = "Cannot set RS485 Ex devices"};
inline constexpr packet::DeviceCommand kSearchWiegand{.command = Command::KX_CMD_WIEGAND_DISCOVER,
                                                      .error_context = "Cannot search wiegand devices",
                                                      .response = packet::ResponseKind::kData};
inline constexpr packet::DeviceCommand kGetWiegand{.command = Command::KX_CMD_GET_WIEGAND_DEVICE,
                                                   .error_context = "Cannot get wiegand devices",
                                                   .response = packet::ResponseKind::kData};
// Param1: the number of IDs. Failures are the transport's, unchanged.
inline constexpr packet::DeviceCommand kDeleteWiegand{.command = Command::KX_CMD_DEL_WIEGAND_DEVICE};
inline constexpr packet::DeviceCommand kAddWiegand{.command = Command::KX_CMD_ADD_WIEGAND_DEVICE};

// Every operation blocks its calling thread for the device exchanges; the
// handler keeps no state and takes no lock, so any number of threads may
// call at once. Failures of a search, get or RS-485 set are
// "<context>: cause" (the contexts of the rows above; an incomplete record:
// "Invalid RS485 device", "Invalid RS485 device ex" or "Invalid Wiegand
// device": "unexpected EOF"), logged with the connection.
class SlaveHandler {
 public:
  virtual ~SlaveHandler() = default;
  virtual absl::StatusOr<std::vector<uint32_t>> GetWiegand(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::StatusOr<std::vector<KXRS485SlaveDevice>> SearchRS485(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::StatusOr<std::vector<KXRS485SlaveDeviceEx>> SearchRS485Ex(const ConnPtr& conn,
                                                                          uint32_t device_id) = 0;
  virtual absl::StatusOr<std::vector<uint32_t>> SearchWiegand(const ConnPtr& conn, uint32_t device_id) = 0;
  // Sends the list as it is, also an empty one, in one request.
  virtual absl::Status SetRS485(const ConnPtr& conn, uint32_t device_id,
                                std::span<const KXRS485SlaveDevice> slaves) = 0;
  virtual absl::Status SetRS485Ex(const ConnPtr& conn, uint32_t device_id,
                                  std::span<const KXRS485SlaveDeviceEx> slaves) = 0;
  // Replaces the parent's Wiegand slaves: reads the current list, deletes it
  // when not empty, adds `ids` when not empty. Three separate commands:
  // nothing is rolled back; a failed delete sends no add.
  virtual absl::Status SetWiegand(const ConnPtr& conn, uint32_t device_id, const std::vector<uint32_t>& ids) = 0;
};

class DefaultSlaveHandler final : public SlaveHandler {
 public:
  explicit DefaultSlaveHandler(packet::AsyncCmdHandler& async_handler) : async_handler_(async_handler) {}

  absl::StatusOr<std::vector<uint32_t>> GetWiegand(const ConnPtr& conn, uint32_t device_id) override;
  absl::StatusOr<std::vector<KXRS485SlaveDevice>> SearchRS485(const ConnPtr& conn, uint32_t device_id) override;
  absl::StatusOr<std::vector<KXRS485SlaveDeviceEx>> SearchRS485Ex(const ConnPtr& conn, uint32_t device_id) override;
  absl::StatusOr<std::vector<uint32_t>> SearchWiegand(const ConnPtr& conn, uint32_t device_id) override;
  absl::Status SetRS485(const ConnPtr& conn, uint32_t device_id, std::span<const KXRS485SlaveDevice> slaves) override;
  absl::Status SetRS485Ex(const ConnPtr& conn, uint32_t device_id,
                          std::span<const KXRS485SlaveDeviceEx> slaves) override;
  absl::Status SetWiegand(const ConnPtr& conn, uint32_t device_id, const std::vector<uint32_t>& ids) override;

 private:
  packet::AsyncCmdHandler& async_handler_;
};

// The process-wide handler over the process-wide transport.
DefaultSlaveHandler& GetSlaveHandler();

}  // namespace proto::command::slave
