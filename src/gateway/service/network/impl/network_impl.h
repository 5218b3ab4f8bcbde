#pragma once

// The Network service (ruvo.network.Network): a connected device's wired IP
// settings (both IP blocks as one) and its wireless settings, on one device
// or, for writes, on many. Two rows of the settings frame (settings.h): IP,
// whose record is the pair of IP records, and WLAN.
//
// Order within a call: validation (status 3, before any lookup), the lookup
// (5), the device exchange (13, the configuration layer's text unchanged).
// A Multi call that fails validation answers the status alone. Every
// operation blocks its thread for its device exchanges; the object has no
// mutable state.

#include "absl/status/statusor.h"
#include "gateway/service/network/impl/ip_config.h"
#include "gateway/service/common/settings/settings.h"
#include "orvelin/service/network/network.pb.h"
#include "proto/command/config/config_handler.h"
#include "proto/device/device_manager.h"

namespace gateway::service::network::impl {

namespace api = ::ruvo::network;
using proto::command::config::ip::IPConfigs;

namespace internal {
absl::Status SetIPConfigs(common::settings::Deps& deps, const common::settings::ConnPtr& conn, uint32_t device_id,
                          const IPConfigs& records);
std::vector<common::settings::DeviceError> SetIPConfigsMulti(common::settings::Deps& deps, const common::settings::ConnTable& targets,
                                                     const IPConfigs& records);
}  // namespace internal

inline constexpr common::settings::SettingsRow<api::IPConfig, IPConfigs> kIPRow{
    .null_text = "IP config should not be null",
    .validate = CheckIPConfig,
    .from_record = ConvertToIPConfig,
    .to_record = ConvertToKXIPConfig,
    .get = common::settings::Facade<&common::settings::ConfigHandler::GetIPConfig>,
    .set = internal::SetIPConfigs,
    .set_multi = internal::SetIPConfigsMulti,
};

inline constexpr common::settings::SettingsRow<api::WLANConfig, data::KXWLANConfig> kWLANRow{
    .null_text = "WLAN config should not be null",
    .validate = CheckWLANConfig,
    .from_record = ConvertToWLANConfig,
    .to_record = ConvertToKXWLANConfig,
    .get = common::settings::Facade<&common::settings::ConfigHandler::GetWLANConfig>,
    .set = common::settings::Facade<&common::settings::ConfigHandler::SetWLANConfig>,
    .set_multi = common::settings::Facade<&common::settings::ConfigHandler::SetWLANConfigMulti>,
};

class NetworkImpl {
 public:
  virtual ~NetworkImpl() = default;
  virtual absl::StatusOr<api::GetIPConfigResponse> GetIPConfig(const api::GetIPConfigRequest& req) = 0;
  virtual absl::StatusOr<api::GetWLANConfigResponse> GetWLANConfig(const api::GetWLANConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetIPConfigResponse> SetIPConfig(const api::SetIPConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetIPConfigMultiResponse> SetIPConfigMulti(const api::SetIPConfigMultiRequest& req) = 0;
  virtual absl::StatusOr<api::SetWLANConfigResponse> SetWLANConfig(const api::SetWLANConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetWLANConfigMultiResponse> SetWLANConfigMulti(
      const api::SetWLANConfigMultiRequest& req) = 0;
};

class DefaultNetworkImpl final : public NetworkImpl {
 public:
  DefaultNetworkImpl(proto::device::DeviceManager& dev_mgr, proto::command::config::ConfigHandler& config_cmd_handler)
      : deps_{dev_mgr, config_cmd_handler} {}

  absl::StatusOr<api::GetIPConfigResponse> GetIPConfig(const api::GetIPConfigRequest& req) override;
  absl::StatusOr<api::GetWLANConfigResponse> GetWLANConfig(const api::GetWLANConfigRequest& req) override;
  absl::StatusOr<api::SetIPConfigResponse> SetIPConfig(const api::SetIPConfigRequest& req) override;
  absl::StatusOr<api::SetIPConfigMultiResponse> SetIPConfigMulti(const api::SetIPConfigMultiRequest& req) override;
  absl::StatusOr<api::SetWLANConfigResponse> SetWLANConfig(const api::SetWLANConfigRequest& req) override;
  absl::StatusOr<api::SetWLANConfigMultiResponse> SetWLANConfigMulti(
      const api::SetWLANConfigMultiRequest& req) override;

 private:
  common::settings::Deps deps_;
};

}  // namespace gateway::service::network::impl
