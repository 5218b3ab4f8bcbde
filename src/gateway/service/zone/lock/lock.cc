/*
 * Builds the LockZone gRPC wrapper over the scheduled lock kind's ZoneImpl and supplies the
 * process-wide implementation and service.
 */
#include "gateway/service/zone/lock/lock.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/service.h"
#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/lock_zone/lock_zone.grpc.pb.h"

namespace gateway::service::zone::lock {

// Init receives the address of `impl`, so the service must not outlive it.
std::unique_ptr<grpc::Service> NewLockService(impl::DefaultLockImpl& impl) {
  return NewWrapper<ZoneServer<::ruvo::lock_zone::LockZone::Service, impl::LockService>>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultLockImpl& GetLockImpl() {
  return common::ProcessImpl<impl::DefaultLockImpl, proto::device::GetManager, proto::command::zone::GetZoneHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewLockService, GetLockImpl>(); }

}  // namespace gateway::service::zone::lock
