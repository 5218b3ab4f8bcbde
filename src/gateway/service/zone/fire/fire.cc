#include "gateway/service/zone/fire/fire.h"

#include "gateway/service/wrapper.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::fire {
namespace {

class fireServer final : public Wrapper<::ruvo::fire_zone::FireAlarmZone::Service, impl::DefaultFireAlarmImpl> {
 public:
  GATEWAY_FORWARD_UNARY(Get)
  GATEWAY_FORWARD_UNARY(GetStatus)
  GATEWAY_FORWARD_UNARY(Add)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_UNARY(DeleteAll)
  GATEWAY_FORWARD_UNARY(SetAlarm)
};

}  // namespace

std::unique_ptr<grpc::Service> NewFireAlarmService(impl::DefaultFireAlarmImpl& impl) { return NewWrapper<fireServer>(impl); }

}  // namespace gateway::service::zone::fire
