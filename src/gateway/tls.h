#pragma once

#include <memory>

#include <grpcpp/security/server_credentials.h>

#include "absl/status/statusor.h"
#include "util/cert/cert_config.h"

namespace gateway {

// Server-side TLS credentials from the server certificate and key files of
// the certificate directory (CertConfig::Path), requesting no client
// certificate. Fails when either file cannot be read, does not parse, or the
// key does not belong to the certificate.
absl::StatusOr<std::shared_ptr<grpc::ServerCredentials>> LoadServerCredentials(
    const util::cert::CertConfig& config);

}  // namespace gateway
