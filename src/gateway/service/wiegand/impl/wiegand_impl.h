#pragma once

// The Wiegand service (ruvo.wiegand.Wiegand): a device's Wiegand interface
// and formats (GetConfig, SetConfig, SetConfigMulti; conversions in
// convert.h), and the Wiegand slave devices behind a parent (SearchDevice,
// GetDevice, SetDevice). SetDevice registers the slaves on the parent,
// writes each slave's wiring (block 0x100000, addressed to the slave's ID on
// the parent's connection) and then replaces the parent's Wiegand list in
// the DeviceManager's slave table, so that later calls addressed to a slave
// go over its parent's connection.
//
// Status codes: 3 for a refused request (checked before the device lookup,
// logged at error level; an absent config: "Config should not be null"), 5
// for a device that is not connected (the lookup's text), 13 for a failed
// device command (its text unchanged). A failed Multi call: 5 "No device
// found" or 13 "<n> successes, <m> failures" with per-device entries.
//
// Every operation blocks its calling thread for its device exchanges (never
// call it on a device I/O thread); the object has no mutable state and serves
// any number of threads at once.

#include <cstdint>

#include "absl/status/statusor.h"
#include "gateway/service/common/settings/settings.h"
#include "gateway/service/wiegand/impl/convert.h"
#include "orvelin/service/wiegand/wiegand.pb.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/slave/slave.h"
#include "proto/device/device_manager.h"

namespace gateway::service::wiegand::impl {

namespace api = ::ruvo::wiegand;
using proto::device::Conn;

// The settings row of GetConfig, SetConfig and SetConfigMulti (see
// gateway/service/common/settings/settings.h): the record is both Wiegand blocks; a read
// whose records cannot be turned into formats fails with status 13.
extern const common::settings::SettingsRow<api::WiegandConfig, KXWiegandConfigs> kWiegandRow;

class WiegandImpl {
 public:
  virtual ~WiegandImpl() = default;
  virtual absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) = 0;
  // The parent's registered slaves with their wiring; the first failed read
  // fails the call.
  virtual absl::StatusOr<api::GetDeviceResponse> GetDevice(const api::GetDeviceRequest& req) = 0;
  // The slaves the parent detects; nothing is registered.
  virtual absl::StatusOr<api::SearchDeviceResponse> SearchDevice(const api::SearchDeviceRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) = 0;
  // An empty list unregisters every Wiegand slave of the parent; an entry
  // with deviceID 0: 3 "Invalid device ID". A failed command leaves the
  // slave table as it was (the parent may already hold the new list).
  virtual absl::StatusOr<api::SetDeviceResponse> SetDevice(const api::SetDeviceRequest& req) = 0;
};

class DefaultWiegandImpl final : public WiegandImpl {
 public:
  DefaultWiegandImpl(proto::device::DeviceManager& dev_mgr, proto::command::config::ConfigHandler& config_cmd_handler,
                     proto::command::slave::SlaveHandler& slave_cmd_handler)
      : dev_mgr_(dev_mgr),
        config_cmd_handler_(config_cmd_handler),
        slave_cmd_handler_(slave_cmd_handler),
        deps_{dev_mgr, config_cmd_handler} {}

  absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) override;
  absl::StatusOr<api::GetDeviceResponse> GetDevice(const api::GetDeviceRequest& req) override;
  absl::StatusOr<api::SearchDeviceResponse> SearchDevice(const api::SearchDeviceRequest& req) override;
  absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) override;
  absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) override;
  absl::StatusOr<api::SetDeviceResponse> SetDevice(const api::SetDeviceRequest& req) override;

 private:
  // Unregisters every Wiegand slave of the parent and empties its list in
  // the slave table.
  absl::StatusOr<api::SetDeviceResponse> DeleteAllDevice(uint32_t parent_id);

  proto::device::DeviceManager& dev_mgr_;
  proto::command::config::ConfigHandler& config_cmd_handler_;
  proto::command::slave::SlaveHandler& slave_cmd_handler_;
  common::settings::Deps deps_;
};

}  // namespace gateway::service::wiegand::impl
