#include "gateway/service/server/server.h"

#include "gateway/service/stream_reactor.h"
#include "gateway/service/wrapper.h"
#include "orvelin/service/server/server.grpc.pb.h"

namespace gateway::service::server {
namespace {

using Base = ruvo::server::Server::WithCallbackMethod_Subscribe<ruvo::server::Server::Service>;

class serverServer final : public Wrapper<Base, impl::ServerImpl> {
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
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::server
