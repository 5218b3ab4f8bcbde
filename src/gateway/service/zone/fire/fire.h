#pragma once

#include <memory>

#include "gateway/service/zone/fire/impl/fire_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::zone::fire {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultFireAlarmImpl& GetFireAlarmImpl();

// A FireAlarmZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewFireAlarmService(impl::DefaultFireAlarmImpl& impl);

}  // namespace gateway::service::zone::fire
