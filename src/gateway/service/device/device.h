#pragma once

#include <memory>

#include "gateway/service/device/impl/device_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::device {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultDeviceImpl& GetDeviceImpl();

// A Device wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewDeviceService(impl::DeviceImpl& impl);

}  // namespace gateway::service::device
