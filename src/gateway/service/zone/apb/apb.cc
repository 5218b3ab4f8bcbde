#include "gateway/service/zone/apb/apb.h"

#include "gateway/service/wrapper.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::apb {
namespace {

class apbServer final : public Wrapper<::ruvo::apb_zone::APBZone::Service, impl::DefaultAPBImpl> {
 public:
  GATEWAY_FORWARD_UNARY(Get)
  GATEWAY_FORWARD_UNARY(GetStatus)
  GATEWAY_FORWARD_UNARY(Add)
  GATEWAY_FORWARD_UNARY(Clear)
  GATEWAY_FORWARD_UNARY(ClearAll)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_UNARY(DeleteAll)
  GATEWAY_FORWARD_UNARY(SetAlarm)
};

}  // namespace

std::unique_ptr<grpc::Service> NewAPBService(impl::DefaultAPBImpl& impl) {
  return NewWrapper<apbServer>(impl);
}

}  // namespace gateway::service::zone::apb
