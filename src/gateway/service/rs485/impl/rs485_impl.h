#pragma once

// The RS485 service (ruvo.rs485.RS485): discovers the slave devices on a
// parent's RS-485 channels, registers them on the parent and in the
// DeviceManager's slave table (so that later calls addressed to a slave go
// over its parent's connection), lists them, and reads and writes the
// parent's channel settings.
//
// Record form: the settings calls and GetDevice go by the records the device
// returns (legacy when it returns both); SearchDevice and SetDevice by the
// parent's model (extended commands for models whose built-in capability row
// says RS485ExtSupported; legacy for every other model, also one without a
// row). SearchDevice and SetDevice need the parent's own handshake: an ID
// that has none (a slave) fails with status 5 "Cannot find info".
//
// Status codes: 5 for a device that is not connected (the lookup's text),
// 13 for a failed device command or a refused setting (the text unchanged;
// the channel checks depend on the record read, so they come after it). A
// failed Multi call: 5 "No device found" or 13 "<n> successes, <m> failures"
// with per-device entries.
//
// Every operation blocks its calling thread for its device exchanges (never
// call it on a device I/O thread); the object has no mutable state and serves
// any number of threads at once.

#include <cstdint>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "orvelin/service/rs485/rs485.pb.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/slave/slave.h"
#include "proto/device/device_manager.h"

namespace gateway::service::rs485::impl {

namespace api = ::ruvo::rs485;
using proto::device::Conn;

// The read-modify-write of one device's channel settings.
class SetConfigHandler {
 public:
  virtual ~SetConfigHandler() = default;
  // Reads the device's records, checks `config` against the record form it
  // found, changes the named fields in the bytes the device sent and writes
  // them back; `done` once on an I/O thread. `config` (null: absent) must
  // stay alive until `done` runs. Errors: the read's; "Channels should not be
  // null" (absent config or no channel); "Too many channels: <n> > <1 or 5>";
  // the write's. A refused config writes nothing.
  virtual void SetConfigAsync(const Conn& conn, uint32_t device_id, const api::RS485Config* config,
                              proto::command::config::common::DoneCallback done) = 0;
  // Blocking form.
  absl::Status SetConfig(const Conn& conn, uint32_t device_id, const api::RS485Config* config);
};

class DefaultSetConfigHandler final : public SetConfigHandler {
 public:
  explicit DefaultSetConfigHandler(proto::command::config::ConfigHandler& config_cmd_handler)
      : config_cmd_handler_(config_cmd_handler) {}
  void SetConfigAsync(const Conn& conn, uint32_t device_id, const api::RS485Config* config,
                      proto::command::config::common::DoneCallback done) override;

 private:
  proto::command::config::ConfigHandler& config_cmd_handler_;
};

class RS485Impl {
 public:
  virtual ~RS485Impl() = default;
  virtual absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::GetDeviceResponse> GetDevice(const api::GetDeviceRequest& req) = 0;
  virtual absl::StatusOr<api::SearchDeviceResponse> SearchDevice(const api::SearchDeviceRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) = 0;
  // Registers the list on the parent, then replaces the parent's RS-485 list
  // in the slave table (its Wiegand list stays); a failed command leaves the
  // table as it was.
  virtual absl::StatusOr<api::SetDeviceResponse> SetDevice(const api::SetDeviceRequest& req) = 0;
};

class DefaultRS485Impl final : public RS485Impl {
 public:
  DefaultRS485Impl(proto::device::DeviceManager& dev_mgr, proto::command::config::ConfigHandler& config_cmd_handler,
                   proto::command::slave::SlaveHandler& slave_cmd_handler, SetConfigHandler& set_config_handler)
      : dev_mgr_(dev_mgr),
        config_cmd_handler_(config_cmd_handler),
        slave_cmd_handler_(slave_cmd_handler),
        set_config_handler_(set_config_handler) {}

  absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) override;
  absl::StatusOr<api::GetDeviceResponse> GetDevice(const api::GetDeviceRequest& req) override;
  absl::StatusOr<api::SearchDeviceResponse> SearchDevice(const api::SearchDeviceRequest& req) override;
  absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) override;
  absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) override;
  absl::StatusOr<api::SetDeviceResponse> SetDevice(const api::SetDeviceRequest& req) override;

 private:
  // Whether the parent's model takes the extended slave commands; "Cannot
  // find info" for an ID without a handshake of its own.
  absl::StatusOr<bool> UsesExtendedCommands(uint32_t parent_id);

  proto::device::DeviceManager& dev_mgr_;
  proto::command::config::ConfigHandler& config_cmd_handler_;
  proto::command::slave::SlaveHandler& slave_cmd_handler_;
  SetConfigHandler& set_config_handler_;
};

}  // namespace gateway::service::rs485::impl
