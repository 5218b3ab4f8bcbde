#pragma once

#include <memory>

#include "gateway/service/system/impl/system_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::system {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultSystemImpl& GetSystemImpl();

// A System wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewSystemService(impl::SystemImpl& impl);

}  // namespace gateway::service::system
