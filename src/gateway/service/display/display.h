#pragma once

#include <memory>

#include "gateway/service/display/impl/display_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::display {

// The process-wide implementation over the process-wide DeviceManager,
// configuration facade and device handler.
impl::DefaultDisplayImpl& GetDisplayImpl();

// A Display wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewDisplayService(impl::DisplayImpl& impl);

}  // namespace gateway::service::display
