#pragma once

#include <memory>

#include "gateway/service/zone/intrusion/impl/intrusion_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::zone::intrusion {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultIntrusionAlarmImpl& GetIntrusionAlarmImpl();

// A IntrusionAlarmZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewIntrusionAlarmService(impl::DefaultIntrusionAlarmImpl& impl);

}  // namespace gateway::service::zone::intrusion
