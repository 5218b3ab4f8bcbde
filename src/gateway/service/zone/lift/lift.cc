#include "gateway/service/zone/lift/lift.h"

#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/lift_zone/lift_zone.grpc.pb.h"

namespace gateway::service::zone::lift {

std::unique_ptr<grpc::Service> NewLiftZoneService(impl::DefaultLiftZoneImpl& impl) {
  return NewWrapper<ZoneServer<::ruvo::lift_zone::LiftZone::Service, impl::LiftZoneService>>(impl);
}

}  // namespace gateway::service::zone::lift
