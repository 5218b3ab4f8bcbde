// The process-wide FireAlarmZone service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/zone/fire/fire.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::fire {

impl::DefaultFireAlarmImpl& GetFireAlarmImpl() { return ProcessImpl<impl::DefaultFireAlarmImpl>(); }

void RegisterFireAlarmService(grpc::ServerBuilder& builder) { RegisterProcessService(builder, &NewFireAlarmService); }

}  // namespace gateway::service::zone::fire
