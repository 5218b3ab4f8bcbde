// The process-wide LockZone service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/zone/lock/lock.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::lock {

impl::DefaultLockImpl& GetLockImpl() { return ProcessImpl<impl::DefaultLockImpl>(); }

void RegisterLockService(grpc::ServerBuilder& builder) { RegisterProcessService(builder, &NewLockService); }

}  // namespace gateway::service::zone::lock
