#include "gateway/service/zone/lock/lock.h"

#include "gateway/service/wrapper.h"
#include "gateway/service/zone/zone_service.h"

namespace gateway::service::zone::lock {
namespace {

class lockServer final : public Wrapper<::ruvo::lock_zone::LockZone::Service, impl::DefaultLockImpl> {
 public:
  GATEWAY_FORWARD_UNARY(Get)
  GATEWAY_FORWARD_UNARY(GetStatus)
  GATEWAY_FORWARD_UNARY(Add)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_UNARY(DeleteAll)
  GATEWAY_FORWARD_UNARY(SetAlarm)
};

}  // namespace

std::unique_ptr<grpc::Service> NewLockService(impl::DefaultLockImpl& impl) { return NewWrapper<lockServer>(impl); }

}  // namespace gateway::service::zone::lock
