/*
 * Builds the FireAlarmZone gRPC wrapper over a fire alarm implementation and keeps the
 * process-wide implementation and wrapper; it uses the plain zone server, as the fire descriptor
 * declares no arm or clear messages.
 */
#include "gateway/service/zone/fire/fire.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/service.h"
#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/fire_zone/fire_zone.grpc.pb.h"

namespace gateway::service::zone::fire {

std::unique_ptr<grpc::Service> NewFireAlarmService(impl::DefaultFireAlarmImpl& impl) {
  return NewWrapper<ZoneServer<::ruvo::fire_zone::FireAlarmZone::Service, impl::FireAlarmService>>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultFireAlarmImpl& GetFireAlarmImpl() {
  return common::ProcessImpl<impl::DefaultFireAlarmImpl, proto::device::GetManager,
                             proto::command::zone::GetZoneHandler>();
}

// The registered wrapper is made over GetFireAlarmImpl(), so calls through it reach the same
// object that direct callers get.
grpc::Service& ProcessService() { return common::ProcessService<NewFireAlarmService, GetFireAlarmImpl>(); }

}  // namespace gateway::service::zone::fire
