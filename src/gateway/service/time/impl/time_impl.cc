/*
 * Implements the Time service. The clock calls go straight to the device handler through
 * CallDevice or CallMulti. The time-settings and daylight-saving calls hand the whole request to
 * the settings frame with kTimeRow or kDSTRow. For the time settings, ConvertToTimeFields builds a
 * record holding only TimeZone and SyncTime. UpdateTime then gives the configuration layer a
 * ChangeTime callback, which is applied to the block as read from the device; its result decides
 * whether anything is written back.
 */
#include "gateway/service/time/impl/time_impl.h"

#include <cstdint>

#include "gateway/service/common/device_call.h"

namespace gateway::service::time::impl {
namespace {

using Conn = proto::device::Conn;
using ConnTable = proto::command::multi::ConnTable;

// The device keeps 32 bits; the upper half of the API value is dropped.
uint32_t DeviceClock(uint64_t gmt_time) { return static_cast<uint32_t>(gmt_time); }

// Copies the wanted time fields into the record as read; true when either
// differs (a stored SyncTime of 2 differs from both 0 and 1).
bool ChangeTime(const data::KXSystemConfig& wanted, data::KXSystemConfig& record) {
  if (record.TimeZone == wanted.TimeZone && record.SyncTime == wanted.SyncTime) {
    return false;
  }
  // Only these two fields are overwritten, so every other byte of the system block keeps the
  // device's value when the record is written back.
  record.TimeZone = wanted.TimeZone;
  record.SyncTime = wanted.SyncTime;
  return true;
}

}  // namespace

// The record is default-constructed apart from the two fields, and only those two are ever copied
// out of it by ChangeTime. syncwithserver true becomes 1 and false becomes 0.
data::KXSystemConfig ConvertToTimeFields(const api::TimeConfig& config) {
  data::KXSystemConfig out;
  out.TimeZone = config.timezone();
  out.SyncTime = config.syncwithserver() ? 1 : 0;
  return out;
}

api::TimeConfig ConvertToTimeConfig(const data::KXSystemConfig& record) {
  api::TimeConfig out;
  out.set_timezone(record.TimeZone);
  // Only exactly 1 reads as synchronised; a stored 0, 2 or any other byte reads false.
  out.set_syncwithserver(record.SyncTime == 1);
  return out;
}

namespace internal {

absl::Status UpdateTime(common::settings::Deps& deps, const common::settings::ConnPtr& conn, uint32_t device_id,
                        const data::KXSystemConfig& wanted) {
  // The lambda captures `wanted` by value, so it carries its own copy of the two fields into the
  // configuration layer.
  return deps.config.UpdateSystemConfig(
      conn, device_id, [wanted](data::KXSystemConfig& record) { return ChangeTime(wanted, record); });
}

std::vector<common::settings::DeviceError> UpdateTimeMulti(common::settings::Deps& deps, const common::settings::ConnTable& targets,
                                                   const data::KXSystemConfig& wanted) {
  // The multi-device update gets the same ChangeTime callback, and its list of per-device errors
  // is returned unchanged.
  return deps.config.UpdateSystemConfigMulti(
      targets, [wanted](data::KXSystemConfig& record) { return ChangeTime(wanted, record); });
}

}  // namespace internal

absl::StatusOr<api::GetResponse> DefaultTimeImpl::Get(const api::GetRequest& req) {
  // CallDevice looks up the device's connection and runs the lambda on it; a failed GetTime status
  // is returned from the lambda as it is.
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetResponse> {
    auto clock = device_cmd_handler_.GetTime(c, req.deviceid());
    if (!clock.ok()) {
      return clock.status();
    }
    api::GetResponse resp;
    resp.set_gmttime(*clock);
    return resp;
  });
}

absl::StatusOr<api::SetResponse> DefaultTimeImpl::Set(const api::SetRequest& req) {
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    // For example, a GMTTime of 0x100000005 reaches the device as 5.
    return service::common::Done<api::SetResponse>(device_cmd_handler_.SetTime(c, req.deviceid(), DeviceClock(req.gmttime())));
  });
}

absl::StatusOr<api::SetMultiResponse> DefaultTimeImpl::SetMulti(const api::SetMultiRequest& req) {
  return service::common::CallMulti<api::SetMultiResponse>(dev_mgr_, req.deviceids(), [&](const ConnTable& t) {
    // The clock is cut to 32 bits once, and that one value goes to every device in the table.
    return device_cmd_handler_.SetTimeMulti(t, DeviceClock(req.gmttime()));
  });
}

absl::StatusOr<api::GetConfigResponse> DefaultTimeImpl::GetConfig(const api::GetConfigRequest& req) {
  // The six config methods differ only in the row and the response type. Validation, lookup,
  // conversion and the device exchange all happen inside the frame.
  return common::settings::GetConfig<kTimeRow, api::GetConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetConfigResponse> DefaultTimeImpl::SetConfig(const api::SetConfigRequest& req) {
  return common::settings::SetConfig<kTimeRow, api::SetConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetConfigMultiResponse> DefaultTimeImpl::SetConfigMulti(const api::SetConfigMultiRequest& req) {
  return common::settings::SetConfigMulti<kTimeRow, api::SetConfigMultiResponse>(deps_, req);
}

absl::StatusOr<api::GetDSTConfigResponse> DefaultTimeImpl::GetDSTConfig(const api::GetDSTConfigRequest& req) {
  // The DST row also names CheckDSTConfig as its validator, so both DST setters refuse more than
  // two schedules inside the frame.
  return common::settings::GetConfig<kDSTRow, api::GetDSTConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetDSTConfigResponse> DefaultTimeImpl::SetDSTConfig(const api::SetDSTConfigRequest& req) {
  return common::settings::SetConfig<kDSTRow, api::SetDSTConfigResponse>(deps_, req);
}
absl::StatusOr<api::SetDSTConfigMultiResponse> DefaultTimeImpl::SetDSTConfigMulti(
    const api::SetDSTConfigMultiRequest& req) {
  return common::settings::SetConfigMulti<kDSTRow, api::SetDSTConfigMultiResponse>(deps_, req);
}

}  // namespace gateway::service::time::impl
