/*
 * Builds the IntrusionAlarmZone gRPC wrapper over an intrusion implementation and keeps the
 * process-wide implementation and wrapper; among these zone kinds it is the one built on the
 * armable zone server, matching the arm and disarm messages its descriptor declares.
 */
#include "gateway/service/zone/intrusion/intrusion.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/service.h"
#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/intrusion_zone/intrusion_zone.grpc.pb.h"

namespace gateway::service::zone::intrusion {

std::unique_ptr<grpc::Service> NewIntrusionAlarmService(impl::DefaultIntrusionAlarmImpl& impl) {
  return NewWrapper<ArmableZoneServer<::ruvo::intrusion_zone::IntrusionAlarmZone::Service,
                                      impl::IntrusionAlarmService>>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultIntrusionAlarmImpl& GetIntrusionAlarmImpl() {
  return common::ProcessImpl<impl::DefaultIntrusionAlarmImpl, proto::device::GetManager,
                             proto::command::zone::GetZoneHandler>();
}

// The registered wrapper is made over GetIntrusionAlarmImpl(), so it serves that same object.
grpc::Service& ProcessService() { return common::ProcessService<NewIntrusionAlarmService, GetIntrusionAlarmImpl>(); }

}  // namespace gateway::service::zone::intrusion
