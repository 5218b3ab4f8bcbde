#pragma once

#include <memory>

#include "gateway/service/access/impl/access_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::access {

// The process-wide implementation over the process-wide DeviceManager and
// access command handler.
impl::DefaultAccessImpl& GetAccessImpl();

// A Access wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewAccessService(impl::AccessImpl& impl);

}  // namespace gateway::service::access
