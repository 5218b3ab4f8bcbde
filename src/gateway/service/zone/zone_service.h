#pragma once

// The registration side every zone service shares: a wrapper over a given
// implementation, and the process-wide implementation of a kind over the
// process-wide DeviceManager and zone command handler.

#include <memory>

#include <grpcpp/grpcpp.h>

#include "proto/command/zone/zone.h"
#include "proto/device/device_manager.h"

namespace gateway::service::zone {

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
