#include "gateway/service/zone/intrusion/intrusion.h"

#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/intrusion_zone/intrusion_zone.grpc.pb.h"

namespace gateway::service::zone::intrusion {

std::unique_ptr<grpc::Service> NewIntrusionAlarmService(impl::DefaultIntrusionAlarmImpl& impl) {
  return NewWrapper<ArmableZoneServer<::ruvo::intrusion_zone::IntrusionAlarmZone::Service,
                                      impl::IntrusionAlarmService>>(impl);
}

}  // namespace gateway::service::zone::intrusion
