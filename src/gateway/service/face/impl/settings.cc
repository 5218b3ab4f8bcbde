// The face settings: pending the settings frame.

#include "gateway/service/face/impl/face_impl.h"

namespace gateway::service::face::impl {
namespace {
absl::Status Pending() { return absl::UnimplementedError("not implemented"); }
}  // namespace

absl::StatusOr<api::GetConfigResponse> DefaultFaceImpl::GetConfig(const api::GetConfigRequest&) { return Pending(); }
absl::StatusOr<api::SetConfigResponse> DefaultFaceImpl::SetConfig(const api::SetConfigRequest&) { return Pending(); }
absl::StatusOr<api::SetConfigMultiResponse> DefaultFaceImpl::SetConfigMulti(const api::SetConfigMultiRequest&) {
  return Pending();
}

}  // namespace gateway::service::face::impl
