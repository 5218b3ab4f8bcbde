#pragma once

#include <memory>

#include "gateway/service/card/impl/card_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::card {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultCardImpl& GetCardImpl();

// A Card wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewCardService(impl::CardImpl& impl);

}  // namespace gateway::service::card
