#pragma once

// How a service joins the process's gRPC server: one row of the registration
// table (gateway/service/service.cc) names it and points at its room's
// ProcessService, the process-wide wrapper over the process-wide
// implementation. Every room makes both the same way, at the end of its
// wrapper file:
//
//   impl::DefaultStatusImpl& GetStatusImpl() {
//     return common::ProcessImpl<impl::DefaultStatusImpl, proto::device::GetManager,
//                                proto::command::config::GetConfigHandler>();
//   }
//   grpc::Service& ProcessService() { return common::ProcessService<NewStatusService, GetStatusImpl>(); }
//
// An implementation whose parts are not all process-wide getters builds them
// in its own Get…Impl (RS485, Server); Admin has no implementation object.
// Both objects are made on first use and never destroyed: gRPC threads may
// still call them while the process exits.

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::common {

// The process-wide `Impl`, built on first call from what the process-wide
// getters `Deps` return, in the order of its constructor's parameters.
template <typename Impl, auto... Deps>
Impl& ProcessImpl() {
  static Impl* const impl = new Impl(Deps()...);
  return *impl;
}

// The process-wide wrapper that `New` (a room's New…Service) makes over
// `Impl()`, made on first call. Instantiated where the generated service is
// complete (the room's wrapper file).
template <auto New, auto Impl>
grpc::Service& ProcessService() {
  static grpc::Service* const service = New(Impl()).release();
  return *service;
}

}  // namespace gateway::service::common
