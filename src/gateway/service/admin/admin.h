#pragma once

#include <grpcpp/grpcpp.h>

namespace gateway::service::admin {

// Registers the process-wide Admin wrapper (ruvo.admin.Admin). The Admin
// service has no implementation object: it answers in its wrapper.
void RegisterAdminService(grpc::ServerBuilder& builder);

}  // namespace gateway::service::admin
