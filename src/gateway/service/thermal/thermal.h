#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/thermal/impl/thermal_impl.h"

namespace gateway::service::thermal {

// The process-wide implementation over the process-wide DeviceManager,
// configuration facade and event handler.
impl::DefaultThermalImpl& GetThermalImpl();

// Registers the process-wide Thermal wrapper (ruvo.thermal.Thermal) over
// GetThermalImpl.
void RegisterThermalService(grpc::ServerBuilder& builder);

// A Thermal wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewThermalService(impl::ThermalImpl& impl);

}  // namespace gateway::service::thermal
