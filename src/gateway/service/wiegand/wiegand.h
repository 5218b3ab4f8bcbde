#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/wiegand/impl/wiegand_impl.h"

namespace gateway::service::wiegand {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultWiegandImpl& GetWiegandImpl();

// Registers the process-wide Wiegand wrapper (ruvo.wiegand.Wiegand) over
// GetWiegandImpl.
void RegisterWiegandService(grpc::ServerBuilder& builder);

// A Wiegand wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewWiegandService(impl::WiegandImpl& impl);

}  // namespace gateway::service::wiegand
