#include "gateway/service/time/time.h"

#include "gateway/service/wrapper.h"
#include "orvelin/service/time/time.grpc.pb.h"

namespace gateway::service::time {
namespace {

class timeServer final : public Wrapper<ruvo::time::Time::Service, impl::TimeImpl> {
 public:
  GATEWAY_FORWARD_UNARY(Get)
  GATEWAY_FORWARD_UNARY(Set)
  GATEWAY_FORWARD_UNARY(SetMulti)
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
  GATEWAY_FORWARD_UNARY(GetDSTConfig)
  GATEWAY_FORWARD_UNARY(SetDSTConfig)
  GATEWAY_FORWARD_UNARY(SetDSTConfigMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewTimeService(impl::TimeImpl& impl) {
  auto server = std::make_unique<timeServer>();
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::time
