// The finger settings: pending the settings frame.

#include "gateway/service/finger/impl/finger_impl.h"

namespace gateway::service::finger::impl {
namespace {
absl::Status Pending() { return absl::UnimplementedError("not implemented"); }
}  // namespace

absl::StatusOr<api::GetConfigResponse> DefaultFingerImpl::GetConfig(const api::GetConfigRequest&) { return Pending(); }
absl::StatusOr<api::SetConfigResponse> DefaultFingerImpl::SetConfig(const api::SetConfigRequest&) { return Pending(); }
absl::StatusOr<api::SetConfigMultiResponse> DefaultFingerImpl::SetConfigMulti(const api::SetConfigMultiRequest&) {
  return Pending();
}

}  // namespace gateway::service::finger::impl
