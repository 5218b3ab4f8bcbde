#include "gateway/service/zone/timed/timed.h"

#include "gateway/service/wrapper.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::timed {
namespace {

class timedServer final : public Wrapper<::ruvo::timed_apb_zone::TimedAPBZone::Service, impl::DefaultTimedAPBImpl> {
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

std::unique_ptr<grpc::Service> NewTimedAPBService(impl::DefaultTimedAPBImpl& impl) { return NewWrapper<timedServer>(impl); }

}  // namespace gateway::service::zone::timed
