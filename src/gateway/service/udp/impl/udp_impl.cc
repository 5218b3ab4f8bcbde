/*
 * Answers the UDP service's two calls in two steps: check the request, then make one exchange with
 * the UDP command handler, keyed by the device ID and address. IP records go through the network
 * service's IPConfig converters and validator, and any failed exchange is returned through
 * common::DeviceFailure.
 */
#include "gateway/service/udp/impl/udp_impl.h"

#include "gateway/service/common/device_call.h"
#include "gateway/service/network/impl/ip_config.h"
#include "util/err/error.h"

namespace gateway::service::udp::impl {
namespace {

namespace network = ::gateway::service::network::impl;

absl::Status InvalidDeviceInfo() {
  return util::err::WithCode(util::err::Error("invalid device info"), absl::StatusCode::kInvalidArgument);
}

}  // namespace

absl::StatusOr<api::GetIPConfigResponse> DefaultUdpImpl::GetIPConfig(const api::GetIPConfigRequest& req) {
  if (!req.has_deviceinfo()) {
    return InvalidDeviceInfo();
  }
  auto records = udp_cmd_handler_.GetIPConfig(req.deviceinfo().deviceid(), req.deviceinfo().ipaddr());
  if (!records.ok()) {
    return common::DeviceFailure(records.status());
  }
  api::GetIPConfigResponse resp;
  *resp.mutable_config() = network::ConvertToIPConfig(records->IPConfig, records->IPConfigExt);
  return resp;
}

absl::StatusOr<api::SetIPConfigResponse> DefaultUdpImpl::SetIPConfig(const api::SetIPConfigRequest& req) {
  if (!req.has_deviceinfo()) {
    return InvalidDeviceInfo();
  }
  // A missing config is passed to the validator as null, so the validator answers that case rather
  // than this method. Conversion runs only after validation passes.
  if (absl::Status s = network::ValidateIPConfig(req.has_config() ? &req.config() : nullptr); !s.ok()) {
    return s;
  }
  const auto records = network::ConvertToKXIPConfig(req.config());
  if (absl::Status s =
          udp_cmd_handler_.SetIPConfig(req.deviceinfo().deviceid(), req.deviceinfo().ipaddr(), records.config, records.ext);
      !s.ok()) {
    return common::DeviceFailure(s);
  }
  return api::SetIPConfigResponse();
}

}  // namespace gateway::service::udp::impl
