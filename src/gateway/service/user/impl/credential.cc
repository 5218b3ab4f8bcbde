// The per-credential user calls, which this gateway does not serve yet: each
// answers status 12 with the text a service without the method gives.

#include "gateway/service/user/impl/user_impl.h"

#include "absl/strings/str_cat.h"

namespace gateway::service::user::impl {
namespace {

absl::Status NotImplemented(const char* method) {
  return absl::UnimplementedError(absl::StrCat("method ", method, " not implemented"));
}

}  // namespace

#define GATEWAY_USER_NOT_IMPLEMENTED(Method)                                                        \
  absl::StatusOr<api::Method##Response> DefaultUserImpl::Method(const api::Method##Request&) { \
    return NotImplemented(#Method);                                                                \
  }
GATEWAY_USER_NOT_IMPLEMENTED(GetCard)
GATEWAY_USER_NOT_IMPLEMENTED(SetCard)
GATEWAY_USER_NOT_IMPLEMENTED(SetCardMulti)
GATEWAY_USER_NOT_IMPLEMENTED(GetFinger)
GATEWAY_USER_NOT_IMPLEMENTED(SetFinger)
GATEWAY_USER_NOT_IMPLEMENTED(SetFingerMulti)
GATEWAY_USER_NOT_IMPLEMENTED(GetFace)
GATEWAY_USER_NOT_IMPLEMENTED(SetFace)
GATEWAY_USER_NOT_IMPLEMENTED(SetFaceMulti)
GATEWAY_USER_NOT_IMPLEMENTED(GetAccessGroup)
GATEWAY_USER_NOT_IMPLEMENTED(SetAccessGroup)
GATEWAY_USER_NOT_IMPLEMENTED(SetAccessGroupMulti)
GATEWAY_USER_NOT_IMPLEMENTED(GetJobCode)
GATEWAY_USER_NOT_IMPLEMENTED(SetJobCode)
GATEWAY_USER_NOT_IMPLEMENTED(SetJobCodeMulti)
#undef GATEWAY_USER_NOT_IMPLEMENTED

}  // namespace gateway::service::user::impl
