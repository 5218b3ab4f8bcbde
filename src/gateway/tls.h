#pragma once

#include <memory>

#include <grpcpp/security/server_credentials.h>

#include "absl/status/statusor.h"
#include "util/cert/cert_config.h"

namespace gateway {

// Server-side TLS credentials from the server certificate and key files of
// the certificate directory (CertConfig::Path), requesting no client
// certificate. Fails, naming the file, when a file name is empty
// (FailedPrecondition), a file is missing (NotFound) or may not be read
// (PermissionDenied) or cannot be read otherwise, does not parse, or the key
// does not belong to the certificate (InvalidArgument).
absl::StatusOr<std::shared_ptr<grpc::ServerCredentials>> LoadServerCredentials(
    const util::cert::CertConfig& config);

}  // namespace gateway
