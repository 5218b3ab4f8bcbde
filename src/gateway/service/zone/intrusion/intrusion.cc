#include "gateway/service/zone/intrusion/intrusion.h"

#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::intrusion {

std::unique_ptr<grpc::Service> NewIntrusionAlarmService(impl::DefaultIntrusionAlarmImpl& impl) {
  return NewWrapper<ArmableZoneServer<impl::IntrusionAlarmService>>(impl);
}

}  // namespace gateway::service::zone::intrusion
