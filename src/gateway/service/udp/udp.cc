/*
 * Builds the UDP service wrapper over the UdpImpl passed to Init. Alongside it are the
 * process-wide implementation over the process-wide UDP command handler and the process-wide
 * wrapper that ProcessService returns.
 */
#include "gateway/service/udp/udp.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/udp/udp.grpc.pb.h"

namespace gateway::service::udp {
namespace {

class udpServer final : public common::Wrapper<ruvo::udp::UDP::Service, impl::UdpImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetIPConfig)
  GATEWAY_FORWARD_UNARY(SetIPConfig)
};

}  // namespace

std::unique_ptr<grpc::Service> NewUdpService(impl::UdpImpl& impl) {
  auto server = std::make_unique<udpServer>();
  // Init attaches the implementation before the wrapper leaves this function.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultUdpImpl& GetUdpImpl() {
  return common::ProcessImpl<impl::DefaultUdpImpl, proto::command::udp::GetUDPCmdHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewUdpService, GetUdpImpl>(); }

}  // namespace gateway::service::udp
