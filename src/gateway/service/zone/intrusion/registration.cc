// The process-wide IntrusionAlarmZone service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/zone/intrusion/intrusion.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::intrusion {

impl::DefaultIntrusionAlarmImpl& GetIntrusionAlarmImpl() { return ProcessImpl<impl::DefaultIntrusionAlarmImpl>(); }

void RegisterIntrusionAlarmService(grpc::ServerBuilder& builder) { RegisterProcessService(builder, &NewIntrusionAlarmService); }

}  // namespace gateway::service::zone::intrusion
