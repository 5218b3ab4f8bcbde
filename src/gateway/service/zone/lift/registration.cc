// The process-wide LiftZone service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/zone/lift/lift.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::lift {

impl::DefaultLiftZoneImpl& GetLiftZoneImpl() { return ProcessImpl<impl::DefaultLiftZoneImpl>(); }

void RegisterLiftZoneService(grpc::ServerBuilder& builder) { RegisterProcessService(builder, &NewLiftZoneService); }

}  // namespace gateway::service::zone::lift
