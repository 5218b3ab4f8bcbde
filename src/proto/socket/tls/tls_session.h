#pragma once

// The TLS server side of one device connection as an OpenSSL SSL object over
// two memory BIOs. It never touches the socket: the connection's strand feeds
// it the ciphertext it read and writes out the ciphertext it produces, so the
// whole TLS state is confined to the strand and costs only OpenSSL's own
// per-connection state (record buffers are released while idle).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "proto/crypto/server/tls_config.h"

typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace proto::socket::tls {

class TlsSession {
 public:
  // A server-role session of `config`; null only when OpenSSL cannot
  // allocate one (the error is in `status`).
  static std::unique_ptr<TlsSession> Create(const crypto::server::TlsConfig& config, absl::Status* status);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  enum class Step { kDone, kWantRead, kFailed };

  // Advances the handshake with what has been fed so far; on kFailed `error`
  // holds the reason.
  Step Handshake(std::string* error);
  bool HandshakeDone() const { return done_; }

  // Ciphertext received from the peer.
  void Feed(const uint8_t* data, size_t size);
  // Moves all ciphertext waiting for the peer to the end of `out`.
  void Drain(std::vector<uint8_t>* out);
  bool HasOutput() const;

  // Encrypts `size` plaintext bytes (after the handshake).
  absl::Status Write(const uint8_t* data, size_t size);
  // Decrypts whatever complete records have been fed and appends the
  // plaintext to `out`. `eof` is set when the peer closed the TLS session.
  absl::Status Read(std::vector<uint8_t>* out, bool* eof);
  // Frees the buffer of fed ciphertext when all of it has been read and it
  // has grown past `keep_capacity` (up to a whole socket drain), so that an
  // idle session does not keep the room of its largest burst.
  void ReleaseInput(size_t keep_capacity);

 private:
  TlsSession(SSL* ssl, BIO* in, BIO* out) : ssl_(ssl), in_(in), out_(out) {}
  SSL* ssl_;
  BIO* in_;   // ciphertext from the peer, read by OpenSSL
  BIO* out_;  // ciphertext for the peer, written by OpenSSL
  bool done_ = false;
};

}  // namespace proto::socket::tls
