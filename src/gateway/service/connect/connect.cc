/*
 * Exposes the Connect implementation as a gRPC service. Each unary method of the generated service
 * is forwarded through the common wrapper to the ConnectImpl method of the same name. The status
 * stream is served as a raw callback method. NewConnectService builds a wrapper over a given
 * implementation, and ProcessService hands out the process-wide one.
 */
#include "gateway/service/connect/connect.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/stream_reactor.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/connect/impl/connect_impl.h"
#include "gateway/service/service.h"
#include "orvelin/service/connect/connect.grpc.pb.h"

namespace gateway::service::connect {

namespace {

using Base = ::ruvo::connect::Connect::WithRawCallbackMethod_SubscribeStatus<
    ::ruvo::connect::Connect::Service>;

// The base turns SubscribeStatus into a raw callback method, so it has no synchronous signature
// and is declared with GATEWAY_FORWARD_STREAM instead.
class connectServer final : public common::Wrapper<Base, impl::ConnectImpl> {
 public:
  // Each line overrides the generated method and takes its request and response types from
  // ServiceBase. An implementation method whose name or signature does not match fails to compile.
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

std::unique_ptr<grpc::Service> NewConnectService(impl::ConnectImpl& impl) {
  auto server = std::make_unique<connectServer>();
  // The wrapper keeps only a pointer to impl, so impl must outlive the returned service. Init runs
  // before the service is handed out, which keeps impl_ from being null during serving.
  server->Init(&impl);
  return server;
}

// The process-wide wrapper over the process-wide implementation
// (common/registration.h).
grpc::Service& ProcessService() { return common::ProcessService<NewConnectService, impl::GetConnectImpl>(); }

}  // namespace gateway::service::connect
