#pragma once

// Registration of the gateway's gRPC services on the one server.

#include <grpcpp/grpcpp.h>

#include "absl/types/span.h"
#include "gateway/config/config.h"

namespace gateway::service {

// One row of the registration table: the full gRPC service name and the
// function that registers its process-wide wrapper.
struct ServiceRow {
  const char* name;
  void (*Register)(grpc::ServerBuilder& builder);
};

// Every served service, in registration order. A new service adds its row in
// its place of the order (service.cc).
absl::Span<const ServiceRow> Services();

// Points the Cert implementation's store at `config.Cert` (where installed
// certificates are written), then registers every service of Services() in
// order. Runs on the main thread before serving starts; cannot fail.
void Init(grpc::ServerBuilder& builder, config::GatewayConfig& config);

}  // namespace gateway::service
