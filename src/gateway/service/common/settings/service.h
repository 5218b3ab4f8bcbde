#pragma once

// The gRPC side of a settings service (settings.h): the thin wrapper of a
// ConfigImpl, whose three methods forward to the implementation through
// gateway/service/common/wrapper.h. Only wrapper and registration code includes
// this; implementations include settings.h alone.

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/common/settings/settings.h"
#include "gateway/service/common/wrapper.h"

namespace gateway::service::common::settings {

// The thin gRPC wrapper of a ConfigImpl.
template <typename GeneratedService, typename Impl>
class ConfigServer final : public Wrapper<GeneratedService, Impl> {
 public:
  using ServiceBase = GeneratedService;
  using ImplType = Impl;
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
};

// A wrapper over `impl`, which must outlive it.
template <typename GeneratedService, typename Impl>
std::unique_ptr<grpc::Service> NewConfigService(Impl& impl) {
  auto server = std::make_unique<ConfigServer<GeneratedService, Impl>>();
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::common::settings
