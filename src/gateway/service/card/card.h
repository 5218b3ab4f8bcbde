#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/card/impl/card_impl.h"

namespace gateway::service::card {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultCardImpl& GetCardImpl();

// Registers the process-wide Card wrapper (ruvo.card.Card) over GetCardImpl.
void RegisterCardService(grpc::ServerBuilder& builder);

// A Card wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewCardService(impl::CardImpl& impl);

}  // namespace gateway::service::card
