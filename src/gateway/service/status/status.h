#pragma once

#include <memory>

#include "gateway/service/status/impl/status_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::status {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultStatusImpl& GetStatusImpl();

// A Status wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewStatusService(impl::StatusImpl& impl);

}  // namespace gateway::service::status
