/*
 * Implements the Network service by handing each request to the generic settings frame with the
 * matching row, kIPRow or kWLANRow. The row supplies the validator, the conversions and the device
 * calls. The two IP setters bridge the frame to the configuration handler, whose IP calls take the
 * pair of records as two separate arguments.
 */
#include "gateway/service/network/impl/network_impl.h"

namespace gateway::service::network::impl {

namespace internal {

// Unpacks the IPConfigs pair, so the row keeps one record type while the handler receives config
// and ext separately. The WLAN row needs no such step because its record is a single struct.
absl::Status SetIPConfigs(common::settings::Deps& deps, const common::settings::ConnPtr& conn, uint32_t device_id,
                          const IPConfigs& records) {
  return deps.config.SetIPConfig(conn, device_id, records.config, records.ext);
}

std::vector<common::settings::DeviceError> SetIPConfigsMulti(common::settings::Deps& deps, const common::settings::ConnTable& targets,
                                                     const IPConfigs& records) {
  return deps.config.SetIPConfigMulti(targets, records.config, records.ext);
}

}  // namespace internal

// The response type picks which message the frame fills, and the row decides which handler call it
// makes.
absl::StatusOr<api::GetIPConfigResponse> DefaultNetworkImpl::GetIPConfig(const api::GetIPConfigRequest& req) {
  return common::settings::GetConfig<kIPRow, api::GetIPConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetIPConfigResponse> DefaultNetworkImpl::SetIPConfig(const api::SetIPConfigRequest& req) {
  return common::settings::SetConfig<kIPRow, api::SetIPConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetIPConfigMultiResponse> DefaultNetworkImpl::SetIPConfigMulti(
    const api::SetIPConfigMultiRequest& req) {
  return common::settings::SetConfigMulti<kIPRow, api::SetIPConfigMultiResponse>(deps_, req);
}
absl::StatusOr<api::GetWLANConfigResponse> DefaultNetworkImpl::GetWLANConfig(const api::GetWLANConfigRequest& req) {
  return common::settings::GetConfig<kWLANRow, api::GetWLANConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetWLANConfigResponse> DefaultNetworkImpl::SetWLANConfig(const api::SetWLANConfigRequest& req) {
  return common::settings::SetConfig<kWLANRow, api::SetWLANConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetWLANConfigMultiResponse> DefaultNetworkImpl::SetWLANConfigMulti(
    const api::SetWLANConfigMultiRequest& req) {
  return common::settings::SetConfigMulti<kWLANRow, api::SetWLANConfigMultiResponse>(deps_, req);
}

}  // namespace gateway::service::network::impl
