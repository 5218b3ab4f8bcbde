#pragma once

// The TLS server configuration that the gateway presents on every device
// connection (also on sockets it dialled itself): one certificate and key,
// TLS 1.2 at least, no client certificate requested or verified.

#include <memory>
#include <string>

#include "absl/status/statusor.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace proto::crypto::server {

class TlsConfig {
 public:
  // Builds a server context from PEM text of a certificate and its key.
  static absl::StatusOr<std::shared_ptr<const TlsConfig>> FromPem(const std::string& cert_pem,
                                                                  const std::string& key_pem);
  // Builds a server context from PEM files.
  static absl::StatusOr<std::shared_ptr<const TlsConfig>> FromFiles(const std::string& cert_path,
                                                                    const std::string& key_path);
  // A TLS client that does not verify the server: the role of a simulated
  // device dialling (or dialled by) the gateway in tests and tools.
  static absl::StatusOr<std::shared_ptr<const TlsConfig>> InsecureClient();
  ~TlsConfig();
  TlsConfig(const TlsConfig&) = delete;
  TlsConfig& operator=(const TlsConfig&) = delete;

  SSL_CTX* ctx() const { return ctx_; }
  bool is_client() const { return is_client_; }

 private:
  TlsConfig(SSL_CTX* ctx, bool is_client) : ctx_(ctx), is_client_(is_client) {}
  SSL_CTX* ctx_;
  bool is_client_;
};

// The device TLS configuration: the server certificate and key of the
// certificate directory (device-side CertConfig), loaded on the first
// successful call and kept for the life of the process. Null (after an error
// log) when the pair cannot be loaded.
std::shared_ptr<const TlsConfig> GetTLSConfig();

// The text of the most recent OpenSSL errors of this thread (and clears them).
std::string OpenSslErrorText();

}  // namespace proto::crypto::server
