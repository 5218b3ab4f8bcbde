// The process-wide Server service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/server/server.h"

namespace gateway::service::server {

impl::DefaultServerImpl& GetServerImpl() {
  static auto* server_impl =
      new impl::DefaultServerImpl(proto::device::GetManager(), *proto::command::server::GetServerHandler());
  return *server_impl;
}

void RegisterServerService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewServerService(GetServerImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::server
