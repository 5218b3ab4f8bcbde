#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/zone/intrusion/impl/intrusion_impl.h"

namespace gateway::service::zone::intrusion {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultIntrusionAlarmImpl& GetIntrusionAlarmImpl();

// Registers the process-wide IntrusionAlarmZone wrapper (ruvo.intrusion_zone.IntrusionAlarmZone) over GetIntrusionAlarmImpl.
void RegisterIntrusionAlarmService(grpc::ServerBuilder& builder);

// A IntrusionAlarmZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewIntrusionAlarmService(impl::DefaultIntrusionAlarmImpl& impl);

}  // namespace gateway::service::zone::intrusion
