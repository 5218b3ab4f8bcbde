#include "gateway/service/connect/connect.h"

#include "gateway/service/connect/impl/connect_impl.h"
#include "gateway/service/stream_reactor.h"
#include "gateway/service/wrapper.h"
#include "orvelin/service/connect/connect.grpc.pb.h"

namespace gateway::service::connect {

namespace {

using Base = ::ruvo::connect::Connect::WithCallbackMethod_SubscribeStatus<
    ::ruvo::connect::Connect::Service>;

class connectServer final : public Wrapper<Base, impl::ConnectImpl> {
 public:
  GATEWAY_FORWARD_UNARY(Connect)
  GATEWAY_FORWARD_UNARY(AddAsyncConnection)
  GATEWAY_FORWARD_UNARY(DeleteAsyncConnection)
  GATEWAY_FORWARD_UNARY(SetAcceptFilter)
  GATEWAY_FORWARD_UNARY(GetAcceptFilter)
  GATEWAY_FORWARD_UNARY(GetPendingList)
  GATEWAY_FORWARD_UNARY(GetDeviceList)
  GATEWAY_FORWARD_UNARY(Disconnect)
  GATEWAY_FORWARD_UNARY(DisconnectAll)
  GATEWAY_FORWARD_UNARY(SearchDevice)
  GATEWAY_FORWARD_UNARY(GetSlaveDevice)
  GATEWAY_FORWARD_UNARY(SetSlaveDevice)
  GATEWAY_FORWARD_UNARY(SetConnectionMode)
  GATEWAY_FORWARD_UNARY(SetConnectionModeMulti)
  GATEWAY_FORWARD_UNARY(EnableSSL)
  GATEWAY_FORWARD_UNARY(EnableSSLMulti)
  GATEWAY_FORWARD_UNARY(DisableSSL)
  GATEWAY_FORWARD_UNARY(DisableSSLMulti)
  GATEWAY_FORWARD_STREAM(SubscribeStatus)
};

}  // namespace

void RegisterConnectService(grpc::ServerBuilder& builder) {
  static connectServer* const server = new connectServer();
  server->Init(&impl::GetConnectImpl());
  builder.RegisterService(server);
}

std::unique_ptr<grpc::Service> NewConnectService(impl::ConnectImpl& impl) {
  auto server = std::make_unique<connectServer>();
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::connect
