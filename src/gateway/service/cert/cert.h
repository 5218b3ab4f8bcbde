#pragma once

#include <grpcpp/grpcpp.h>

namespace gateway::service::cert {

// Registers the process-wide Cert wrapper (ruvo.cert.Cert) over the
// implementation of gateway::service::cert::impl::GetCertImpl.
void RegisterCertService(grpc::ServerBuilder& builder);

}  // namespace gateway::service::cert
