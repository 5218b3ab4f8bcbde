#include "gateway/service/zone/timed/timed.h"

#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/timed_apb_zone/timed_apb_zone.grpc.pb.h"

namespace gateway::service::zone::timed {

std::unique_ptr<grpc::Service> NewTimedAPBService(impl::DefaultTimedAPBImpl& impl) {
  return NewWrapper<ClearableZoneServer<::ruvo::timed_apb_zone::TimedAPBZone::Service,
                                        impl::TimedAPBService>>(impl);
}

}  // namespace gateway::service::zone::timed
