#include "gateway/service/zone/lock/lock.h"

#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/lock_zone/lock_zone.grpc.pb.h"

namespace gateway::service::zone::lock {

std::unique_ptr<grpc::Service> NewLockService(impl::DefaultLockImpl& impl) {
  return NewWrapper<ZoneServer<::ruvo::lock_zone::LockZone::Service, impl::LockService>>(impl);
}

}  // namespace gateway::service::zone::lock
