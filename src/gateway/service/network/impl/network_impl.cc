#include "gateway/service/network/impl/network_impl.h"

#include "gateway/service/device_call.h"
#include "gateway/service/network/impl/ip_config.h"

namespace gateway::service::network::impl {
namespace {

using Conn = proto::device::Conn;
using ConnTable = proto::command::multi::ConnTable;

template <typename Msg>
auto ConfigOf(const Msg& req) {
  return req.has_config() ? &req.config() : nullptr;
}

}  // namespace

absl::StatusOr<api::GetIPConfigResponse> DefaultNetworkImpl::GetIPConfig(const api::GetIPConfigRequest& req) {
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetIPConfigResponse> {
    auto records = configCmdHandler_.GetIPConfig(c, req.deviceid());
    if (!records.ok()) {
      return records.status();
    }
    api::GetIPConfigResponse resp;
    *resp.mutable_config() = ConvertToIPConfig(records->config, records->ext);
    return resp;
  });
}

absl::StatusOr<api::GetWLANConfigResponse> DefaultNetworkImpl::GetWLANConfig(const api::GetWLANConfigRequest& req) {
  return service::CallDevice(devMgr_, req.deviceid(),
                             [&](const Conn& c) -> absl::StatusOr<api::GetWLANConfigResponse> {
                               auto record = configCmdHandler_.GetWLANConfig(c, req.deviceid());
                               if (!record.ok()) {
                                 return record.status();
                               }
                               api::GetWLANConfigResponse resp;
                               *resp.mutable_config() = ConvertToWLANConfig(*record);
                               return resp;
                             });
}

absl::StatusOr<api::SetIPConfigResponse> DefaultNetworkImpl::SetIPConfig(const api::SetIPConfigRequest& req) {
  if (absl::Status s = ValidateIPConfig(ConfigOf(req)); !s.ok()) {
    return s;
  }
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) {
    proto::command::config::data::KXIPConfig config;
    proto::command::config::data::KXIPConfigExt ext;
    ConvertToKXIPConfig(req.config(), config, ext);
    return service::Done<api::SetIPConfigResponse>(configCmdHandler_.SetIPConfig(c, req.deviceid(), config, ext));
  });
}

absl::StatusOr<api::SetIPConfigMultiResponse> DefaultNetworkImpl::SetIPConfigMulti(
    const api::SetIPConfigMultiRequest& req) {
  if (absl::Status s = ValidateIPConfig(ConfigOf(req)); !s.ok()) {
    return s;
  }
  proto::command::config::data::KXIPConfig config;
  proto::command::config::data::KXIPConfigExt ext;
  ConvertToKXIPConfig(req.config(), config, ext);
  return service::CallMulti<api::SetIPConfigMultiResponse>(
      devMgr_, req.deviceids(), [&](const ConnTable& t) { return configCmdHandler_.SetIPConfigMulti(t, config, ext); });
}

absl::StatusOr<api::SetWLANConfigResponse> DefaultNetworkImpl::SetWLANConfig(const api::SetWLANConfigRequest& req) {
  if (absl::Status s = ValidateWLANConfig(ConfigOf(req)); !s.ok()) {
    return s;
  }
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) {
    return service::Done<api::SetWLANConfigResponse>(
        configCmdHandler_.SetWLANConfig(c, req.deviceid(), ConvertToKXWLANConfig(req.config())));
  });
}

absl::StatusOr<api::SetWLANConfigMultiResponse> DefaultNetworkImpl::SetWLANConfigMulti(
    const api::SetWLANConfigMultiRequest& req) {
  if (absl::Status s = ValidateWLANConfig(ConfigOf(req)); !s.ok()) {
    return s;
  }
  const auto record = ConvertToKXWLANConfig(req.config());
  return service::CallMulti<api::SetWLANConfigMultiResponse>(
      devMgr_, req.deviceids(), [&](const ConnTable& t) { return configCmdHandler_.SetWLANConfigMulti(t, record); });
}

}  // namespace gateway::service::network::impl
