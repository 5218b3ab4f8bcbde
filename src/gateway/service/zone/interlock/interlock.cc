#include "gateway/service/zone/interlock/interlock.h"

#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::interlock {

std::unique_ptr<grpc::Service> NewInterlockService(impl::DefaultInterlockImpl& impl) {
  return NewWrapper<ZoneServer<impl::InterlockService>>(impl);
}

}  // namespace gateway::service::zone::interlock
