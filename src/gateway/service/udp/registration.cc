// The process-wide UDP service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/udp/udp.h"

namespace gateway::service::udp {

impl::DefaultUdpImpl& GetUdpImpl() {
  static auto* udp_impl = new impl::DefaultUdpImpl(proto::command::udp::GetUDPCmdHandler());
  return *udp_impl;
}

void RegisterUdpService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewUdpService(GetUdpImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::udp
