#include "gateway/service/zone/lift/lift.h"

#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::lift {

std::unique_ptr<grpc::Service> NewLiftZoneService(impl::DefaultLiftZoneImpl& impl) {
  return NewWrapper<ZoneServer<impl::LiftZoneService>>(impl);
}

}  // namespace gateway::service::zone::lift
