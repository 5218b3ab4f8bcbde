/*
 * Builds OpenSSL contexts wrapped in TlsConfig: a server context from PEM text or files, and a
 * client context that verifies nothing. It also keeps one device server context for the process.
 * FromFiles reads both files and passes the text to FromPem. GetTLSConfig builds from the
 * device-side CertConfig paths and keeps the first success. Each builder clears the thread's
 * OpenSSL error queue first, so OpenSslErrorText reports only errors from that build.
 */
#include "proto/crypto/server/tls_config.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "absl/strings/str_cat.h"
#include "proto/config/config.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::crypto::server {
namespace {

absl::StatusOr<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return util::err::Error(absl::StrCat("open ", path, ": no such file or directory"));
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string JoinPath(const std::string& dir, const std::string& file) {
  return (std::filesystem::path(dir) / file).string();
}

std::string CertConfigText(const proto::config::CertConfig& c) {
  return absl::StrCat("{Dir:", c.Dir, " CACert:", c.CACert, " ServerCert:", c.ServerCert,
                      " ServerKey:", c.ServerKey, "}");
}

}  // namespace

std::string OpenSslErrorText() {
  std::string text;
  // Drains the thread's error queue oldest first and joins the entries with "; "; an empty queue
  // gives the fixed fallback text.
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof(buf));
    if (!text.empty()) {
      text += "; ";
    }
    text += buf;
  }
  return text.empty() ? std::string("tls: unknown error") : text;
}

TlsConfig::~TlsConfig() { SSL_CTX_free(ctx_); }

absl::StatusOr<std::shared_ptr<const TlsConfig>> TlsConfig::FromPem(const std::string& cert_pem,
                                                                    const std::string& key_pem) {
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    return util::err::Error(OpenSslErrorText());
  }
  // The context is wrapped before any setting, so every later error return frees it through the
  // destructor.
  std::shared_ptr<const TlsConfig> config(new TlsConfig(ctx, false));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // Idle connections give their record buffers back: thousands of devices
  // sit idle most of the time.
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  // With no session tickets and no session cache, each connection does a full handshake and the
  // server keeps no resumption state.
  SSL_CTX_set_num_tickets(ctx, 0);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);

  BIO* cert_bio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  // Only the first PEM certificate in the text is read; any certificates after it are ignored.
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  if (cert == nullptr) {
    return util::err::Error(absl::StrCat("tls: failed to find any PEM data in certificate input: ",
                                         OpenSslErrorText()));
  }
  int ok = SSL_CTX_use_certificate(ctx, cert);
  // SSL_CTX_use_certificate takes its own reference, so the local one is released whether or not
  // it succeeded.
  X509_free(cert);
  if (ok != 1) {
    return util::err::Error(OpenSslErrorText());
  }
  BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  if (key == nullptr) {
    return util::err::Error(absl::StrCat("tls: failed to find any PEM data in key input: ",
                                         OpenSslErrorText()));
  }
  ok = SSL_CTX_use_PrivateKey(ctx, key);
  EVP_PKEY_free(key);
  // The check compares the key with the certificate installed above, which is why the certificate
  // is loaded first.
  if (ok != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    return util::err::Error(absl::StrCat("tls: private key does not match public key: ",
                                         OpenSslErrorText()));
  }
  return config;
}

absl::StatusOr<std::shared_ptr<const TlsConfig>> TlsConfig::InsecureClient() {
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    return util::err::Error(OpenSslErrorText());
  }
  std::shared_ptr<const TlsConfig> config(new TlsConfig(ctx, true));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
  return config;
}

absl::StatusOr<std::shared_ptr<const TlsConfig>> TlsConfig::FromFiles(const std::string& cert_path,
                                                                      const std::string& key_path) {
  auto cert = ReadFile(cert_path);
  if (!cert.ok()) {
    return cert.status();
  }
  auto key = ReadFile(key_path);
  if (!key.ok()) {
    return key.status();
  }
  return FromPem(*cert, *key);
}

std::shared_ptr<const TlsConfig> GetTLSConfig() {
  static std::mutex mu;
  static std::shared_ptr<const TlsConfig> held;
  // The mutex is held through the file reads, so concurrent first callers wait and a single load
  // serves them.
  std::lock_guard lock(mu);
  // A failed load leaves held null, so the next call tries the files again. Once a load succeeds,
  // later changes to the files or to CertConfig have no effect.
  if (held == nullptr) {
    const auto c = proto::config::DeviceCertConfig();
    auto loaded = TlsConfig::FromFiles(JoinPath(c.Dir, c.ServerCert), JoinPath(c.Dir, c.ServerKey));
    if (!loaded.ok()) {
      util::log::ErrorLogger.Printf("Cannot load the server certificate: %s %s",
                                    util::fmt::V(loaded.status()), CertConfigText(c));
      return nullptr;
    }
    held = *loaded;
  }
  return held;
}

}  // namespace proto::crypto::server
