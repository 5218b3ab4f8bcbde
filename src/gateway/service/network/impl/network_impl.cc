#include "gateway/service/network/impl/network_impl.h"

namespace gateway::service::network::impl {

namespace internal {

absl::Status SetIPConfigs(settings::Deps& deps, const settings::ConnPtr& conn, uint32_t device_id,
                          const IPConfigs& records) {
  return deps.config.SetIPConfig(conn, device_id, records.config, records.ext);
}

std::vector<settings::DeviceError> SetIPConfigsMulti(settings::Deps& deps, const settings::ConnTable& targets,
                                                     const IPConfigs& records) {
  return deps.config.SetIPConfigMulti(targets, records.config, records.ext);
}

}  // namespace internal

absl::StatusOr<api::GetIPConfigResponse> DefaultNetworkImpl::GetIPConfig(const api::GetIPConfigRequest& req) {
  return settings::GetConfig<kIPRow, api::GetIPConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetIPConfigResponse> DefaultNetworkImpl::SetIPConfig(const api::SetIPConfigRequest& req) {
  return settings::SetConfig<kIPRow, api::SetIPConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetIPConfigMultiResponse> DefaultNetworkImpl::SetIPConfigMulti(
    const api::SetIPConfigMultiRequest& req) {
  return settings::SetConfigMulti<kIPRow, api::SetIPConfigMultiResponse>(deps_, req);
}
absl::StatusOr<api::GetWLANConfigResponse> DefaultNetworkImpl::GetWLANConfig(const api::GetWLANConfigRequest& req) {
  return settings::GetConfig<kWLANRow, api::GetWLANConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetWLANConfigResponse> DefaultNetworkImpl::SetWLANConfig(const api::SetWLANConfigRequest& req) {
  return settings::SetConfig<kWLANRow, api::SetWLANConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetWLANConfigMultiResponse> DefaultNetworkImpl::SetWLANConfigMulti(
    const api::SetWLANConfigMultiRequest& req) {
  return settings::SetConfigMulti<kWLANRow, api::SetWLANConfigMultiResponse>(deps_, req);
}

}  // namespace gateway::service::network::impl
