#include "gateway/service/zone/timed/timed.h"

#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::timed {

std::unique_ptr<grpc::Service> NewTimedAPBService(impl::DefaultTimedAPBImpl& impl) {
  return NewWrapper<ClearableZoneServer<impl::TimedAPBService>>(impl);
}

}  // namespace gateway::service::zone::timed
