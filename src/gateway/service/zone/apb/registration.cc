// The process-wide APBZone service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/zone/apb/apb.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::apb {

impl::DefaultAPBImpl& GetAPBImpl() { return ProcessImpl<impl::DefaultAPBImpl>(); }

void RegisterAPBService(grpc::ServerBuilder& builder) { RegisterProcessService(builder, &NewAPBService); }

}  // namespace gateway::service::zone::apb
