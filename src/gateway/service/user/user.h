#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/user/impl/user_impl.h"

namespace gateway::service::user {

// The process-wide implementation over the process-wide DeviceManager and
// user command handler.
impl::DefaultUserImpl& GetUserImpl();

// Registers the process-wide User wrapper (ruvo.user.User) over GetUserImpl.
void RegisterUserService(grpc::ServerBuilder& builder);

// A User wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewUserService(impl::UserImpl& impl);

}  // namespace gateway::service::user
