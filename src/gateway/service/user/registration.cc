// The process-wide User service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/user/user.h"

namespace gateway::service::user {

impl::DefaultUserImpl& GetUserImpl() {
  static auto* user_impl =
      new impl::DefaultUserImpl(proto::device::GetManager(), proto::command::user::GetUserHandler(),
                                proto::command::user::ext::GetUserExtHandler());
  return *user_impl;
}

void RegisterUserService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewUserService(GetUserImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::user
