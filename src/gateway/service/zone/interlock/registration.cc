// The process-wide InterlockZone service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/zone/interlock/interlock.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::interlock {

impl::DefaultInterlockImpl& GetInterlockImpl() { return ProcessImpl<impl::DefaultInterlockImpl>(); }

void RegisterInterlockService(grpc::ServerBuilder& builder) { RegisterProcessService(builder, &NewInterlockService); }

}  // namespace gateway::service::zone::interlock
