/*
 * Exposes a NetworkImpl as the gRPC Network service by declaring its six unary calls on a wrapper.
 * It also builds the process-wide instance over the device manager and the configuration handler.
 */
#include "gateway/service/network/network.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/network/network.grpc.pb.h"

namespace gateway::service::network {
namespace {

class networkServer final : public common::Wrapper<ruvo::network::Network::Service, impl::NetworkImpl> {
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
  // Init receives only the address of impl, so ownership stays with the caller, which must keep
  // impl alive as long as the service.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultNetworkImpl& GetNetworkImpl() {
  return common::ProcessImpl<impl::DefaultNetworkImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewNetworkService, GetNetworkImpl>(); }

}  // namespace gateway::service::network
