/*
 * Builds the APBZone gRPC wrapper over an anti-passback implementation and keeps the process-wide
 * implementation and wrapper; the wrapper is the clearable zone server, matching the clear
 * messages that APBMessages declares.
 */
#include "gateway/service/zone/apb/apb.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/service.h"
#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/apb_zone/apb_zone.grpc.pb.h"

namespace gateway::service::zone::apb {

std::unique_ptr<grpc::Service> NewAPBService(impl::DefaultAPBImpl& impl) {
  return NewWrapper<ClearableZoneServer<::ruvo::apb_zone::APBZone::Service, impl::APBService>>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultAPBImpl& GetAPBImpl() {
  return common::ProcessImpl<impl::DefaultAPBImpl, proto::device::GetManager, proto::command::zone::GetZoneHandler>();
}

// The registered wrapper is made over GetAPBImpl(), so it serves the same object that direct
// callers get.
grpc::Service& ProcessService() { return common::ProcessService<NewAPBService, GetAPBImpl>(); }

}  // namespace gateway::service::zone::apb
