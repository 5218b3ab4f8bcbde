#include "gateway/service/zone/apb/apb.h"

#include "gateway/service/zone/zone_service.h"
#include "orvelin/service/apb_zone/apb_zone.grpc.pb.h"

namespace gateway::service::zone::apb {

std::unique_ptr<grpc::Service> NewAPBService(impl::DefaultAPBImpl& impl) {
  return NewWrapper<ClearableZoneServer<::ruvo::apb_zone::APBZone::Service, impl::APBService>>(impl);
}

}  // namespace gateway::service::zone::apb
