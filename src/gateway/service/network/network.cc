#include "gateway/service/network/network.h"

#include "gateway/service/wrapper.h"
#include "orvelin/service/network/network.grpc.pb.h"

namespace gateway::service::network {
namespace {

class networkServer final : public Wrapper<ruvo::network::Network::Service, impl::NetworkImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetIPConfig)
  GATEWAY_FORWARD_UNARY(SetIPConfig)
  GATEWAY_FORWARD_UNARY(SetIPConfigMulti)
  GATEWAY_FORWARD_UNARY(GetWLANConfig)
  GATEWAY_FORWARD_UNARY(SetWLANConfig)
  GATEWAY_FORWARD_UNARY(SetWLANConfigMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewNetworkService(impl::NetworkImpl& impl) {
  auto server = std::make_unique<networkServer>();
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::network
