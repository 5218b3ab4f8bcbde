#pragma once

#include <memory>

#include "gateway/service/user/impl/user_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::user {

// The process-wide implementation over the process-wide DeviceManager and
// user command handler.
impl::DefaultUserImpl& GetUserImpl();

// A User wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewUserService(impl::UserImpl& impl);

}  // namespace gateway::service::user
