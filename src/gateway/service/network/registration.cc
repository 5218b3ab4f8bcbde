// The process-wide Network service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/network/network.h"

namespace gateway::service::network {

impl::DefaultNetworkImpl& GetNetworkImpl() {
  static auto* network_impl =
      new impl::DefaultNetworkImpl(proto::device::GetManager(), proto::command::config::GetConfigHandler());
  return *network_impl;
}

void RegisterNetworkService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewNetworkService(GetNetworkImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::network
