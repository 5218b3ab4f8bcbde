/*
 * Implements the Wiegand service. The three config calls run through the generic settings frame,
 * which is driven by kWiegandRow: its validator, its converters, and the get and set callbacks
 * that read and write both Wiegand blocks and check the records read. The slave calls run through
 * CallDevice on the parent's connection: the slave handler registers or lists the slaves, and the
 * config handler reads or writes each slave's wiring. SetDevice and DeleteAllDevice update the
 * DeviceManager's slave table only after every device command has succeeded.
 */
#include "gateway/service/wiegand/impl/wiegand_impl.h"

#include <vector>

#include "gateway/service/common/device_call.h"
#include "gateway/service/wiegand/impl/convert.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::service::wiegand::impl {
namespace {

// Logs the text at error level and returns it with InvalidArgument.
absl::Status Refuse(const char* text) {
  util::log::ErrorLogger.Printf("%s", text);
  return util::err::WithCode(util::err::Error(text), absl::StatusCode::kInvalidArgument);
}

// The read records are checked here, so `from_record` never sees a slot index or a Length it
// cannot handle. A failed check is logged with the device ID and then returned.
absl::StatusOr<KXWiegandConfigs> GetRecords(common::settings::Deps& deps, const Conn& conn, uint32_t device_id) {
  auto read = deps.config.GetWiegandConfig(conn, device_id);
  if (!read.ok()) {
    return read.status();
  }
  KXWiegandConfigs records{read->config, std::move(read->multi)};
  if (absl::Status s = CheckWiegandRecords(records); !s.ok()) {
    util::log::WithDevID(device_id).Errorf("%s", util::fmt::V(s));
    return s;
  }
  return records;
}

absl::Status SetRecords(common::settings::Deps& deps, const Conn& conn, uint32_t device_id, const KXWiegandConfigs& r) {
  // Passes null for the multi block when the single-format form left `multi` empty.
  return deps.config.SetWiegandConfig(conn, device_id, r.config, r.multi ? &*r.multi : nullptr);
}

std::vector<proto::command::config::DeviceError> SetRecordsMulti(common::settings::Deps& deps,
                                                                 const proto::command::config::ConnTable& targets,
                                                                 const KXWiegandConfigs& r) {
  return deps.config.SetWiegandConfigMulti(targets, r.config, r.multi ? &*r.multi : nullptr);
}

}  // namespace

// Ties the generic GetConfig, SetConfig and SetConfigMulti to the Wiegand validator, converters
// and device callbacks.
const common::settings::SettingsRow<api::WiegandConfig, KXWiegandConfigs> kWiegandRow{
    .null_text = "Config should not be null",
    .validate = ValidateWiegandConfig,
    .from_record = ToWiegandConfig,
    .to_record = ToKXWiegandConfig,
    .get = GetRecords,
    .set = SetRecords,
    .set_multi = SetRecordsMulti,
};

// --- Interface and formats ------------------------------------------------------

absl::StatusOr<api::GetConfigResponse> DefaultWiegandImpl::GetConfig(const api::GetConfigRequest& req) {
  return common::settings::GetConfig<kWiegandRow, api::GetConfigResponse>(deps_, req);
}

absl::StatusOr<api::SetConfigResponse> DefaultWiegandImpl::SetConfig(const api::SetConfigRequest& req) {
  return common::settings::SetConfig<kWiegandRow, api::SetConfigResponse>(deps_, req);
}

absl::StatusOr<api::SetConfigMultiResponse> DefaultWiegandImpl::SetConfigMulti(const api::SetConfigMultiRequest& req) {
  return common::settings::SetConfigMulti<kWiegandRow, api::SetConfigMultiResponse>(deps_, req);
}

// --- Slave devices --------------------------------------------------------------

absl::StatusOr<api::SearchDeviceResponse> DefaultWiegandImpl::SearchDevice(const api::SearchDeviceRequest& req) {
  // Only asks the parent which slaves it detects; neither the parent nor the slave table is
  // changed.
  return common::CallDevice(dev_mgr_, req.parentdeviceid(), [&](const Conn& conn) -> absl::StatusOr<api::SearchDeviceResponse> {
    auto ids = slave_cmd_handler_.SearchWiegand(conn, req.parentdeviceid());
    if (!ids.ok()) {
      return ids.status();
    }
    api::SearchDeviceResponse resp;
    resp.mutable_wieganddeviceids()->Assign(ids->begin(), ids->end());
    return resp;
  });
}

absl::StatusOr<api::GetDeviceResponse> DefaultWiegandImpl::GetDevice(const api::GetDeviceRequest& req) {
  return common::CallDevice(dev_mgr_, req.parentdeviceid(), [&](const Conn& conn) -> absl::StatusOr<api::GetDeviceResponse> {
    auto ids = slave_cmd_handler_.GetWiegand(conn, req.parentdeviceid());
    if (!ids.ok()) {
      return ids.status();
    }
    api::GetDeviceResponse resp;
    // Slaves are read one at a time, and the first failed read drops the whole response.
    for (uint32_t slave_id : *ids) {
      auto record = config_cmd_handler_.GetWiegandDeviceConfig(conn, slave_id);
      if (!record.ok()) {
        return record.status();
      }
      *resp.add_deviceinfos() = ToWiegandDevice(slave_id, *record);
    }
    return resp;
  });
}

absl::StatusOr<api::SetDeviceResponse> DefaultWiegandImpl::SetDevice(const api::SetDeviceRequest& req) {
  // An empty list is a request to remove every slave, not a request to register none.
  if (req.deviceinfos().empty()) {
    return DeleteAllDevice(req.parentdeviceid());
  }
  std::vector<uint32_t> ids;
  ids.reserve(req.deviceinfos_size());
  for (const api::WiegandDeviceInfo& info : req.deviceinfos()) {
    // Checked before any device is contacted, so a bad entry changes nothing.
    if (info.deviceid() == 0) {
      return Refuse("Invalid device ID");
    }
    ids.push_back(info.deviceid());
  }
  return common::CallDevice(dev_mgr_, req.parentdeviceid(), [&](const Conn& conn) -> absl::StatusOr<api::SetDeviceResponse> {
    // The order matters: register the slaves on the parent, then write each one's wiring, and only
    // then update the table. A failure at any step returns before the table changes.
    if (absl::Status s = slave_cmd_handler_.SetWiegand(conn, req.parentdeviceid(), ids); !s.ok()) {
      return s;
    }
    for (const api::WiegandDeviceInfo& info : req.deviceinfos()) {
      if (absl::Status s = config_cmd_handler_.SetWiegandDeviceConfig(conn, info.deviceid(), ToDeviceConfig(info));
          !s.ok()) {
        return s;
      }
    }
    // After this, calls addressed to these slave IDs go over the parent's connection.
    dev_mgr_.ReplaceSlaveList(req.parentdeviceid(), proto::device::SlaveKind::kWiegand, ids);
    return api::SetDeviceResponse();
  });
}

absl::StatusOr<api::SetDeviceResponse> DefaultWiegandImpl::DeleteAllDevice(uint32_t parent_id) {
  return common::CallDevice(dev_mgr_, parent_id, [&](const Conn& conn) -> absl::StatusOr<api::SetDeviceResponse> {
    if (absl::Status s = slave_cmd_handler_.SetWiegand(conn, parent_id, {}); !s.ok()) {
      return s;
    }
    dev_mgr_.ReplaceSlaveList(parent_id, proto::device::SlaveKind::kWiegand, {});
    return api::SetDeviceResponse();
  });
}

}  // namespace gateway::service::wiegand::impl
