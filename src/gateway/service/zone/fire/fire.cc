#include "gateway/service/zone/fire/fire.h"

#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/fire_zone/fire_zone.grpc.pb.h"

namespace gateway::service::zone::fire {

std::unique_ptr<grpc::Service> NewFireAlarmService(impl::DefaultFireAlarmImpl& impl) {
  return NewWrapper<ZoneServer<::ruvo::fire_zone::FireAlarmZone::Service, impl::FireAlarmService>>(impl);
}

}  // namespace gateway::service::zone::fire
