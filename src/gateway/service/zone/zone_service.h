#pragma once

// The gRPC side every zone service shares: the wrapper of a kind (each method
// drops the call context and forwards to the kind's ZoneImpl, see
// gateway/service/wrapper.h), a wrapper over a given implementation, and the
// process-wide implementation of a kind over the process-wide DeviceManager
// and zone command handler.

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/wrapper.h"
#include "gateway/service/zone/zone_impl.h"
#include "proto/command/zone/zone.h"
#include "proto/device/device_manager.h"

// One method of a zone wrapper, forwarded to the implementation's method of
// the same name.
#define GATEWAY_ZONE_FORWARD(Method)                                                                 \
  ::grpc::Status Method(::grpc::ServerContext*, const typename Impl::Method##Request* request,         \
                        typename Impl::Method##Response* response) override {                          \
    return ::gateway::service::ForwardUnary(this->impl_, &Impl::Method, *request, response);           \
  }

namespace gateway::service::zone {

// The wrapper of the calls every kind has: the generated service of kind `S`.
template <typename GeneratedService, typename S>
class ZoneServer : public Wrapper<GeneratedService, ZoneImpl<S>> {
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

template <typename Impl>
Impl& ProcessImpl() {
  static auto* impl = new Impl(proto::device::GetManager(), proto::command::zone::GetZoneHandler());
  return *impl;
}

// Registers one process-wide wrapper made by `make` over ProcessImpl<Impl>.
template <typename Impl>
void RegisterProcessService(grpc::ServerBuilder& builder, std::unique_ptr<grpc::Service> (*make)(Impl&)) {
  static grpc::Service* const service = make(ProcessImpl<Impl>()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::zone
