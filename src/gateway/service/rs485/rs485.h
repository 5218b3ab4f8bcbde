#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/rs485/impl/rs485_impl.h"

namespace gateway::service::rs485 {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultRS485Impl& GetRS485Impl();

// Registers the process-wide RS485 wrapper (ruvo.rs485.RS485) over
// GetRS485Impl.
void RegisterRS485Service(grpc::ServerBuilder& builder);

// An RS485 wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewRS485Service(impl::RS485Impl& impl);

}  // namespace gateway::service::rs485
