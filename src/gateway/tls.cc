/*
 * Builds the gRPC server's TLS credentials. Both file names must be set; then the certificate and
 * key are read, checked as a matching pair, and given to gRPC as its only key and certificate
 * pair, with no client certificate requested. Each step returns its error at once, so later files
 * are never read.
 */
#include "gateway/tls.h"

#include <string>

#include "util/cert/pair_check.h"
#include "util/fs/fs.h"

namespace gateway {

absl::StatusOr<std::shared_ptr<grpc::ServerCredentials>> LoadServerCredentials(
    const util::cert::CertConfig& config) {
  if (absl::Status named = config.CheckNamed({&util::cert::CertConfig::ServerCert, &util::cert::CertConfig::ServerKey});
      !named.ok()) {
    return named;
  }
  const std::string cert_path = config.Path(config.ServerCert);
  const std::string key_path = config.Path(config.ServerKey);
  absl::StatusOr<std::string> cert = util::fs::ReadWholeFile(cert_path);
  if (!cert.ok()) {
    return cert.status();
  }
  absl::StatusOr<std::string> key = util::fs::ReadWholeFile(key_path);
  if (!key.ok()) {
    return key.status();
  }
  // gRPC would only notice a bad pair at the first handshake; refuse it now.
  if (absl::Status st = util::cert::VerifyKeyPair(*cert, *key, {cert_path, key_path}); !st.ok()) {
    return st;
  }
  grpc::SslServerCredentialsOptions options(GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE);
  // gRPC's pair takes the private key first, then the certificate chain.
  options.pem_key_cert_pairs.push_back({std::move(*key), std::move(*cert)});
  return grpc::SslServerCredentials(options);
}

}  // namespace gateway
