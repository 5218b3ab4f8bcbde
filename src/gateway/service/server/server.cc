/*
 * Exposes the Server gRPC service. serverServer forwards the unary RPCs and the streaming
 * Subscribe to a ServerImpl. NewServerService builds one over any implementation, and
 * ProcessService returns the wrapper over the process-wide DefaultServerImpl.
 */
#include "gateway/service/server/server.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/stream_reactor.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/server/server.grpc.pb.h"

namespace gateway::service::server {
namespace {

using Base = ruvo::server::Server::WithRawCallbackMethod_Subscribe<ruvo::server::Server::Service>;

// Base switches Subscribe to gRPC's raw callback API, so the stream is served by a reactor rather
// than a thread blocked for the subscription's life.
class serverServer final : public common::Wrapper<Base, impl::ServerImpl> {
 public:
  GATEWAY_FORWARD_STREAM(Subscribe)
  GATEWAY_FORWARD_UNARY(Unsubscribe)
  GATEWAY_FORWARD_UNARY(HandleVerify)
  GATEWAY_FORWARD_UNARY(HandleIdentify)
  GATEWAY_FORWARD_UNARY(HandleGlobalAPB)
  GATEWAY_FORWARD_UNARY(HandleUserPhrase)
};

}  // namespace

std::unique_ptr<grpc::Service> NewServerService(impl::ServerImpl& impl) {
  auto server = std::make_unique<serverServer>();
  // Init receives a raw pointer, so impl must outlive the service.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultServerImpl& GetServerImpl() {
  // The impl keeps the handler's shared pointer for its subscription streams.
  static auto* server_impl =
      new impl::DefaultServerImpl(proto::device::GetManager(), proto::command::server::GetServerHandler());
  return *server_impl;
}

grpc::Service& ProcessService() { return common::ProcessService<NewServerService, GetServerImpl>(); }

}  // namespace gateway::service::server
