#include "gateway/service/zone/apb/apb.h"

#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::apb {

std::unique_ptr<grpc::Service> NewAPBService(impl::DefaultAPBImpl& impl) {
  return NewWrapper<ClearableZoneServer<impl::APBService>>(impl);
}

}  // namespace gateway::service::zone::apb
