#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/zone/fire/impl/fire_impl.h"

namespace gateway::service::zone::fire {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultFireAlarmImpl& GetFireAlarmImpl();

// Registers the process-wide FireAlarmZone wrapper (ruvo.fire_zone.FireAlarmZone) over GetFireAlarmImpl.
void RegisterFireAlarmService(grpc::ServerBuilder& builder);

// A FireAlarmZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewFireAlarmService(impl::DefaultFireAlarmImpl& impl);

}  // namespace gateway::service::zone::fire
