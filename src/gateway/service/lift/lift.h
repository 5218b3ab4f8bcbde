#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/lift/impl/lift_impl.h"

namespace gateway::service::lift {

// The process-wide implementation over the process-wide DeviceManager and
// lift command handler.
impl::DefaultLiftImpl& GetLiftImpl();

// Registers the process-wide Lift wrapper (ruvo.lift.Lift) over GetLiftImpl.
void RegisterLiftService(grpc::ServerBuilder& builder);

// A Lift wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewLiftService(impl::LiftImpl& impl);

}  // namespace gateway::service::lift
