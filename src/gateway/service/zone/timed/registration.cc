// The process-wide TimedAPBZone service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/zone/timed/timed.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::timed {

impl::DefaultTimedAPBImpl& GetTimedAPBImpl() { return ProcessImpl<impl::DefaultTimedAPBImpl>(); }

void RegisterTimedAPBService(grpc::ServerBuilder& builder) { RegisterProcessService(builder, &NewTimedAPBService); }

}  // namespace gateway::service::zone::timed
