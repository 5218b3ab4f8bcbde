#pragma once

#include <grpcpp/grpcpp.h>

namespace gateway::service::connect {

// Registers the process-wide Connect wrapper (ruvo.connect.Connect) over the
// implementation of GetConnectImpl.
void RegisterConnectService(grpc::ServerBuilder& builder);

}  // namespace gateway::service::connect
