/*
 * Builds the TimedAPBZone gRPC wrapper and supplies the process-wide implementation and service.
 */
#include "gateway/service/zone/timed/timed.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/service.h"
#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/timed_apb_zone/timed_apb_zone.grpc.pb.h"

namespace gateway::service::zone::timed {

// ClearableZoneServer also forwards Clear and ClearAll, besides the calls every zone kind has.
// Init receives the address of `impl`, so the service must not outlive it.
std::unique_ptr<grpc::Service> NewTimedAPBService(impl::DefaultTimedAPBImpl& impl) {
  return NewWrapper<ClearableZoneServer<::ruvo::timed_apb_zone::TimedAPBZone::Service,
                                        impl::TimedAPBService>>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultTimedAPBImpl& GetTimedAPBImpl() {
  return common::ProcessImpl<impl::DefaultTimedAPBImpl, proto::device::GetManager,
                             proto::command::zone::GetZoneHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewTimedAPBService, GetTimedAPBImpl>(); }

}  // namespace gateway::service::zone::timed
