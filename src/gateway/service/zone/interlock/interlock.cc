/*
 * Builds the InterlockZone gRPC wrapper over an interlock implementation and keeps the
 * process-wide implementation and wrapper; it uses the plain zone server, as the interlock
 * descriptor declares no arm or clear messages.
 */
#include "gateway/service/zone/interlock/interlock.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/service.h"
#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/interlock_zone/interlock_zone.grpc.pb.h"

namespace gateway::service::zone::interlock {

std::unique_ptr<grpc::Service> NewInterlockService(impl::DefaultInterlockImpl& impl) {
  return NewWrapper<ZoneServer<::ruvo::interlock_zone::InterlockZone::Service, impl::InterlockService>>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultInterlockImpl& GetInterlockImpl() {
  return common::ProcessImpl<impl::DefaultInterlockImpl, proto::device::GetManager,
                             proto::command::zone::GetZoneHandler>();
}

// The registered wrapper is made over GetInterlockImpl(), the same object that direct callers get.
grpc::Service& ProcessService() { return common::ProcessService<NewInterlockService, GetInterlockImpl>(); }

}  // namespace gateway::service::zone::interlock
