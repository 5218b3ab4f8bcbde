#include "gateway/service/zone/lock/lock.h"

#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::lock {

std::unique_ptr<grpc::Service> NewLockService(impl::DefaultLockImpl& impl) {
  return NewWrapper<ZoneServer<impl::LockService>>(impl);
}

}  // namespace gateway::service::zone::lock
