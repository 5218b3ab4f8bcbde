#pragma once

#include <memory>

#include "gateway/service/auth/impl/auth_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::auth {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultAuthImpl& GetAuthImpl();

// An Auth wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewAuthService(impl::AuthImpl& impl);

}  // namespace gateway::service::auth
