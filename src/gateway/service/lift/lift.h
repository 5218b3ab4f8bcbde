#pragma once

#include <memory>

#include "gateway/service/lift/impl/lift_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::lift {

// The process-wide implementation over the process-wide DeviceManager and
// lift command handler.
impl::DefaultLiftImpl& GetLiftImpl();

// A Lift wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewLiftService(impl::LiftImpl& impl);

}  // namespace gateway::service::lift
