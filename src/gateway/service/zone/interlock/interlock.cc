#include "gateway/service/zone/interlock/interlock.h"

#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/interlock_zone/interlock_zone.grpc.pb.h"

namespace gateway::service::zone::interlock {

std::unique_ptr<grpc::Service> NewInterlockService(impl::DefaultInterlockImpl& impl) {
  return NewWrapper<ZoneServer<::ruvo::interlock_zone::InterlockZone::Service, impl::InterlockService>>(impl);
}

}  // namespace gateway::service::zone::interlock
