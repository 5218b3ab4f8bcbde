#include "gateway/service/wiegand/impl/wiegand_impl.h"

#include <vector>

#include "gateway/service/device_call.h"
#include "gateway/service/wiegand/impl/convert.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::service::wiegand::impl {
namespace {

absl::Status Refuse(const char* text) {
  util::log::ErrorLogger.Printf("%s", text);
  return util::err::WithCode(util::err::Error(text), absl::StatusCode::kInvalidArgument);
}

// A config present and valid.
absl::Status CheckConfig(bool has_config, const api::WiegandConfig& config) {
  if (!has_config) {
    return Refuse("Config should not be null");
  }
  return ValidateWiegandConfig(config);
}

}  // namespace

// --- Interface and formats ------------------------------------------------------

absl::StatusOr<api::GetConfigResponse> DefaultWiegandImpl::GetConfig(const api::GetConfigRequest& req) {
  return CallDevice(devMgr_, req.deviceid(), [&](const Conn& conn) -> absl::StatusOr<api::GetConfigResponse> {
    auto records = configCmdHandler_.GetWiegandConfig(conn, req.deviceid());
    if (!records.ok()) {
      return records.status();
    }
    auto config = ToWiegandConfig(records->config, records->multi);
    if (!config.ok()) {
      util::log::WithDevID(req.deviceid()).Errorf("%s", util::fmt::V(config.status()));
      return config.status();
    }
    api::GetConfigResponse resp;
    *resp.mutable_config() = std::move(*config);
    return resp;
  });
}

absl::StatusOr<api::SetConfigResponse> DefaultWiegandImpl::SetConfig(const api::SetConfigRequest& req) {
  if (absl::Status s = CheckConfig(req.has_config(), req.config()); !s.ok()) {
    return s;
  }
  return CallDevice(devMgr_, req.deviceid(), [&](const Conn& conn) {
    const KXWiegandConfigs records = ToKXWiegandConfig(req.config());
    return Done<api::SetConfigResponse>(configCmdHandler_.SetWiegandConfig(
        conn, req.deviceid(), records.config, records.multi ? &*records.multi : nullptr));
  });
}

absl::StatusOr<api::SetConfigMultiResponse> DefaultWiegandImpl::SetConfigMulti(const api::SetConfigMultiRequest& req) {
  if (absl::Status s = CheckConfig(req.has_config(), req.config()); !s.ok()) {
    return s;
  }
  const KXWiegandConfigs records = ToKXWiegandConfig(req.config());
  return CallMulti<api::SetConfigMultiResponse>(devMgr_, req.deviceids(), [&](const auto& conns) {
    return configCmdHandler_.SetWiegandConfigMulti(conns, records.config, records.multi ? &*records.multi : nullptr);
  });
}

// --- Slave devices --------------------------------------------------------------

absl::StatusOr<api::SearchDeviceResponse> DefaultWiegandImpl::SearchDevice(const api::SearchDeviceRequest& req) {
  return CallDevice(devMgr_, req.parentdeviceid(), [&](const Conn& conn) -> absl::StatusOr<api::SearchDeviceResponse> {
    auto ids = slaveCmdHandler_.SearchWiegand(conn, req.parentdeviceid());
    if (!ids.ok()) {
      return ids.status();
    }
    api::SearchDeviceResponse resp;
    resp.mutable_wieganddeviceids()->Assign(ids->begin(), ids->end());
    return resp;
  });
}

absl::StatusOr<api::GetDeviceResponse> DefaultWiegandImpl::GetDevice(const api::GetDeviceRequest& req) {
  return CallDevice(devMgr_, req.parentdeviceid(), [&](const Conn& conn) -> absl::StatusOr<api::GetDeviceResponse> {
    auto ids = slaveCmdHandler_.GetWiegand(conn, req.parentdeviceid());
    if (!ids.ok()) {
      return ids.status();
    }
    api::GetDeviceResponse resp;
    for (uint32_t slave_id : *ids) {
      auto record = configCmdHandler_.GetWiegandDeviceConfig(conn, slave_id);
      if (!record.ok()) {
        return record.status();
      }
      *resp.add_deviceinfos() = ToWiegandDevice(slave_id, *record);
    }
    return resp;
  });
}

absl::StatusOr<api::SetDeviceResponse> DefaultWiegandImpl::SetDevice(const api::SetDeviceRequest& req) {
  if (req.deviceinfos().empty()) {
    return DeleteAllDevice(req.parentdeviceid());
  }
  std::vector<uint32_t> ids;
  ids.reserve(req.deviceinfos_size());
  for (const api::WiegandDeviceInfo& info : req.deviceinfos()) {
    if (info.deviceid() == 0) {
      return Refuse("Invalid device ID");
    }
    ids.push_back(info.deviceid());
  }
  return CallDevice(devMgr_, req.parentdeviceid(), [&](const Conn& conn) -> absl::StatusOr<api::SetDeviceResponse> {
    if (absl::Status s = slaveCmdHandler_.SetWiegand(conn, req.parentdeviceid(), ids); !s.ok()) {
      return s;
    }
    for (const api::WiegandDeviceInfo& info : req.deviceinfos()) {
      if (absl::Status s = configCmdHandler_.SetWiegandDeviceConfig(conn, info.deviceid(), ToDeviceConfig(info));
          !s.ok()) {
        return s;
      }
    }
    devMgr_.ReplaceSlaveList(req.parentdeviceid(), proto::device::SlaveKind::kWiegand, ids);
    return api::SetDeviceResponse();
  });
}

absl::StatusOr<api::SetDeviceResponse> DefaultWiegandImpl::DeleteAllDevice(uint32_t parent_id) {
  return CallDevice(devMgr_, parent_id, [&](const Conn& conn) -> absl::StatusOr<api::SetDeviceResponse> {
    if (absl::Status s = slaveCmdHandler_.SetWiegand(conn, parent_id, {}); !s.ok()) {
      return s;
    }
    devMgr_.ReplaceSlaveList(parent_id, proto::device::SlaveKind::kWiegand, {});
    return api::SetDeviceResponse();
  });
}

}  // namespace gateway::service::wiegand::impl
