#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/device/impl/device_impl.h"

namespace gateway::service::device {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultDeviceImpl& GetDeviceImpl();

// Registers the process-wide Device wrapper (ruvo.device.Device) over
// GetDeviceImpl.
void RegisterDeviceService(grpc::ServerBuilder& builder);

// A Device wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewDeviceService(impl::DeviceImpl& impl);

}  // namespace gateway::service::device
