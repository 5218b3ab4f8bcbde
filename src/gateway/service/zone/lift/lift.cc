/*
 * Builds the LiftZone gRPC wrapper over the lift kind's ZoneImpl and supplies the process-wide
 * implementation and service, which common/registration.h builds from the process-wide
 * DeviceManager and zone command handler.
 */
#include "gateway/service/zone/lift/lift.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/service.h"
#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/lift_zone/lift_zone.grpc.pb.h"

namespace gateway::service::zone::lift {

// NewWrapper passes only the address of `impl` to Init, so the returned service must not outlive
// it.
std::unique_ptr<grpc::Service> NewLiftZoneService(impl::DefaultLiftZoneImpl& impl) {
  return NewWrapper<ZoneServer<::ruvo::lift_zone::LiftZone::Service, impl::LiftZoneService>>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultLiftZoneImpl& GetLiftZoneImpl() {
  return common::ProcessImpl<impl::DefaultLiftZoneImpl, proto::device::GetManager,
                             proto::command::zone::GetZoneHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewLiftZoneService, GetLiftZoneImpl>(); }

}  // namespace gateway::service::zone::lift
