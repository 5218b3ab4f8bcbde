#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/display/impl/display_impl.h"

namespace gateway::service::display {

// The process-wide implementation over the process-wide DeviceManager,
// configuration facade and device handler.
impl::DefaultDisplayImpl& GetDisplayImpl();

// Registers the process-wide Display wrapper (ruvo.display.Display) over
// GetDisplayImpl.
void RegisterDisplayService(grpc::ServerBuilder& builder);

// A Display wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewDisplayService(impl::DisplayImpl& impl);

}  // namespace gateway::service::display
