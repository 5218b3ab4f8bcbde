#include "gateway/service/door/door.h"

#include "gateway/service/wrapper.h"
#include "orvelin/service/door/door.grpc.pb.h"

namespace gateway::service::door {
namespace {

class doorServer final : public Wrapper<ruvo::door::Door::Service, impl::DoorImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetList)
  GATEWAY_FORWARD_UNARY(GetStatus)
  GATEWAY_FORWARD_UNARY(Add)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_UNARY(DeleteAll)
  GATEWAY_FORWARD_UNARY(Lock)
  GATEWAY_FORWARD_UNARY(Unlock)
  GATEWAY_FORWARD_UNARY(Release)
  GATEWAY_FORWARD_UNARY(SetAlarm)
};

}  // namespace

std::unique_ptr<grpc::Service> NewDoorService(impl::DoorImpl& impl) {
  auto server = std::make_unique<doorServer>();
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::door
