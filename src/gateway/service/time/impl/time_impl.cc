#include "gateway/service/time/impl/time_impl.h"

#include <cstdint>

#include "gateway/service/device_call.h"
#include "gateway/service/time/impl/dst_config.h"

namespace gateway::service::time::impl {
namespace {

using Conn = proto::device::Conn;
using ConnTable = proto::command::multi::ConnTable;

// The device keeps 32 bits; the upper half of the API value is dropped.
uint32_t DeviceClock(uint64_t gmt_time) { return static_cast<uint32_t>(gmt_time); }

template <typename Msg>
auto ConfigOf(const Msg& req) {
  return req.has_config() ? &req.config() : nullptr;
}

}  // namespace

absl::StatusOr<api::GetResponse> DefaultTimeImpl::Get(const api::GetRequest& req) {
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetResponse> {
    auto clock = deviceCmdHandler_.GetTime(c, req.deviceid());
    if (!clock.ok()) {
      return clock.status();
    }
    api::GetResponse resp;
    resp.set_gmttime(*clock);
    return resp;
  });
}

absl::StatusOr<api::SetResponse> DefaultTimeImpl::Set(const api::SetRequest& req) {
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) {
    return service::Done<api::SetResponse>(deviceCmdHandler_.SetTime(c, req.deviceid(), DeviceClock(req.gmttime())));
  });
}

absl::StatusOr<api::SetMultiResponse> DefaultTimeImpl::SetMulti(const api::SetMultiRequest& req) {
  return service::CallMulti<api::SetMultiResponse>(devMgr_, req.deviceids(), [&](const ConnTable& t) {
    return deviceCmdHandler_.SetTimeMulti(t, DeviceClock(req.gmttime()));
  });
}

absl::StatusOr<api::GetDSTConfigResponse> DefaultTimeImpl::GetDSTConfig(const api::GetDSTConfigRequest& req) {
  return service::CallDevice(devMgr_, req.deviceid(),
                             [&](const Conn& c) -> absl::StatusOr<api::GetDSTConfigResponse> {
                               auto record = configCmdHandler_.GetDSTConfig(c, req.deviceid());
                               if (!record.ok()) {
                                 return record.status();
                               }
                               api::GetDSTConfigResponse resp;
                               *resp.mutable_config() = ConvertToDSTConfig(*record);
                               return resp;
                             });
}

absl::StatusOr<api::SetDSTConfigResponse> DefaultTimeImpl::SetDSTConfig(const api::SetDSTConfigRequest& req) {
  if (absl::Status s = ValidateDSTConfig(ConfigOf(req)); !s.ok()) {
    return s;
  }
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) {
    return service::Done<api::SetDSTConfigResponse>(
        configCmdHandler_.SetDSTConfig(c, req.deviceid(), ConvertToKXDSTConfig(req.config())));
  });
}

absl::StatusOr<api::SetDSTConfigMultiResponse> DefaultTimeImpl::SetDSTConfigMulti(
    const api::SetDSTConfigMultiRequest& req) {
  if (absl::Status s = ValidateDSTConfig(ConfigOf(req)); !s.ok()) {
    return s;
  }
  const auto record = ConvertToKXDSTConfig(req.config());
  return service::CallMulti<api::SetDSTConfigMultiResponse>(
      devMgr_, req.deviceids(), [&](const ConnTable& t) { return configCmdHandler_.SetDSTConfigMulti(t, record); });
}

}  // namespace gateway::service::time::impl
