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
  ~TlsConfig();
  TlsConfig(const TlsConfig&) = delete;
  TlsConfig& operator=(const TlsConfig&) = delete;

  SSL_CTX* ctx() const { return ctx_; }

 private:
  explicit TlsConfig(SSL_CTX* ctx) : ctx_(ctx) {}
  SSL_CTX* ctx_;
};

// The device TLS configuration: the server certificate and key of the
// certificate directory (device-side CertConfig), loaded on the first
// successful call and kept for the life of the process. Null (after an error
// log) when the pair cannot be loaded.
std::shared_ptr<const TlsConfig> GetTLSConfig();

// The text of the most recent OpenSSL errors of this thread (and clears them).
std::string OpenSslErrorText();

}  // namespace proto::crypto::server
