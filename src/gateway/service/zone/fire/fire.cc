#include "gateway/service/zone/fire/fire.h"

#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::fire {

std::unique_ptr<grpc::Service> NewFireAlarmService(impl::DefaultFireAlarmImpl& impl) {
  return NewWrapper<ZoneServer<impl::FireAlarmService>>(impl);
}

}  // namespace gateway::service::zone::fire
