#pragma once

#include <memory>

#include "gateway/service/thermal/impl/thermal_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::thermal {

// The process-wide implementation over the process-wide DeviceManager,
// configuration facade and event handler.
impl::DefaultThermalImpl& GetThermalImpl();

// A Thermal wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewThermalService(impl::ThermalImpl& impl);

}  // namespace gateway::service::thermal
