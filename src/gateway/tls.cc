#include "gateway/tls.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "util/cert/pair_check.h"
#include "util/err/error.h"
#include "util/err/os_error.h"

namespace gateway {

namespace {

absl::StatusOr<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return util::err::OsError("open", path, errno);
  }
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) {
    return util::err::OsError("read", path, errno);
  }
  return out.str();
}

}  // namespace

absl::StatusOr<std::shared_ptr<grpc::ServerCredentials>> LoadServerCredentials(
    const util::cert::CertConfig& config) {
  absl::StatusOr<std::string> cert = ReadFile(config.Path(config.ServerCert));
  if (!cert.ok()) {
    return cert.status();
  }
  absl::StatusOr<std::string> key = ReadFile(config.Path(config.ServerKey));
  if (!key.ok()) {
    return key.status();
  }
  // gRPC would only notice a bad pair at the first handshake; refuse it now.
  if (absl::Status st = util::cert::VerifyKeyPair(*cert, *key); !st.ok()) {
    return util::err::Error(std::string(st.message()));
  }
  grpc::SslServerCredentialsOptions options(GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE);
  options.pem_key_cert_pairs.push_back({std::move(*key), std::move(*cert)});
  return grpc::SslServerCredentials(options);
}

}  // namespace gateway
