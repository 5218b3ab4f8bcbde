#pragma once

// The gRPC side every zone service shares: the wrapper of a kind (each method
// forwards to the kind's ZoneImpl under the call's cancellation token, see
// gateway/service/common/wrapper.h) and a wrapper over a given implementation.
// A kind's process-wide implementation is common::ProcessImpl over the
// process-wide DeviceManager and zone command handler (its wrapper file).

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/common/wrapper.h"
#include "gateway/service/zone/zone_impl.h"

// One method of a zone wrapper, forwarded to the implementation's method of
// the same name.
#define GATEWAY_ZONE_FORWARD(Method)                                                                 \
  ::grpc::Status Method(::grpc::ServerContext* context, const typename Impl::Method##Request* request, \
                        typename Impl::Method##Response* response) override {                          \
    return ::gateway::service::common::ForwardUnary(context, this->impl_, &Impl::Method, *request, response);  \
  }

namespace gateway::service::zone {

// The wrapper of the calls every kind has: the generated service of kind `S`.
template <typename GeneratedService, typename S>
class ZoneServer : public common::Wrapper<GeneratedService, ZoneImpl<S>> {
 protected:
  using Impl = ZoneImpl<S>;

 public:
  GATEWAY_ZONE_FORWARD(Get)
  GATEWAY_ZONE_FORWARD(GetStatus)
  GATEWAY_ZONE_FORWARD(Add)
  GATEWAY_ZONE_FORWARD(Delete)
  GATEWAY_ZONE_FORWARD(DeleteAll)
  GATEWAY_ZONE_FORWARD(SetAlarm)
};

// The wrapper of the anti-passback kinds: also Clear and ClearAll.
template <typename GeneratedService, typename S>
class ClearableZoneServer : public ZoneServer<GeneratedService, S> {
  using Impl = ZoneImpl<S>;

 public:
  GATEWAY_ZONE_FORWARD(Clear)
  GATEWAY_ZONE_FORWARD(ClearAll)
};

// The wrapper of a kind whose zones are armed and disarmed: also SetArm.
template <typename GeneratedService, typename S>
class ArmableZoneServer : public ZoneServer<GeneratedService, S> {
  using Impl = ZoneImpl<S>;

 public:
  GATEWAY_ZONE_FORWARD(SetArm)
};

// A `Server` wrapper over `impl`, which must outlive it.
template <typename Server, typename Impl>
std::unique_ptr<grpc::Service> NewWrapper(Impl& impl) {
  auto server = std::make_unique<Server>();
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::zone
