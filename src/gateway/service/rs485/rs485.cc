#include "gateway/service/rs485/rs485.h"

#include "gateway/service/wrapper.h"
#include "orvelin/service/rs485/rs485.grpc.pb.h"

namespace gateway::service::rs485 {
namespace {

class rs485Server final : public Wrapper<ruvo::rs485::RS485::Service, impl::RS485Impl> {
 public:
  GATEWAY_FORWARD_UNARY(SearchDevice)
  GATEWAY_FORWARD_UNARY(GetDevice)
  GATEWAY_FORWARD_UNARY(SetDevice)
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewRS485Service(impl::RS485Impl& impl) {
  auto server = std::make_unique<rs485Server>();
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::rs485
