#include "gateway/service/udp/udp.h"

#include "gateway/service/wrapper.h"
#include "orvelin/service/udp/udp.grpc.pb.h"

namespace gateway::service::udp {
namespace {

class udpServer final : public Wrapper<ruvo::udp::UDP::Service, impl::UdpImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetIPConfig)
  GATEWAY_FORWARD_UNARY(SetIPConfig)
};

}  // namespace

std::unique_ptr<grpc::Service> NewUdpService(impl::UdpImpl& impl) {
  auto server = std::make_unique<udpServer>();
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::udp
