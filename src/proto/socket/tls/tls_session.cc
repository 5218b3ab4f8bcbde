#include "proto/socket/tls/tls_session.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "util/err/error.h"

namespace proto::socket::tls {

using crypto::server::OpenSslErrorText;

std::unique_ptr<TlsSession> TlsSession::Create(const crypto::server::TlsConfig& config, absl::Status* status) {
  ERR_clear_error();
  SSL* ssl = SSL_new(config.ctx());
  if (ssl == nullptr) {
    *status = util::err::Error(OpenSslErrorText());
    return nullptr;
  }
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (in == nullptr || out == nullptr) {
    BIO_free(in);
    BIO_free(out);
    SSL_free(ssl);
    *status = util::err::Error(OpenSslErrorText());
    return nullptr;
  }
  // An empty memory BIO reports "retry" instead of end of file.
  BIO_set_mem_eof_return(in, -1);
  BIO_set_mem_eof_return(out, -1);
  SSL_set_bio(ssl, in, out);  // the SSL object owns both BIOs now
  if (config.is_client()) {
    SSL_set_connect_state(ssl);
  } else {
    SSL_set_accept_state(ssl);
  }
  *status = absl::OkStatus();
  return std::unique_ptr<TlsSession>(new TlsSession(ssl, in, out));
}

TlsSession::~TlsSession() { SSL_free(ssl_); }

TlsSession::Step TlsSession::Handshake(std::string* error) {
  if (done_) {
    return Step::kDone;
  }
  ERR_clear_error();
  int r = SSL_do_handshake(ssl_);
  if (r == 1) {
    done_ = true;
    return Step::kDone;
  }
  int e = SSL_get_error(ssl_, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
    return Step::kWantRead;
  }
  *error = "tls handshake: " + OpenSslErrorText();
  return Step::kFailed;
}

void TlsSession::Feed(const uint8_t* data, size_t size) {
  // A memory BIO grows as needed; the write of a whole buffer cannot be short.
  BIO_write(in_, data, static_cast<int>(size));
}

bool TlsSession::HasOutput() const { return BIO_ctrl_pending(out_) > 0; }

void TlsSession::Drain(std::vector<uint8_t>* out) {
  size_t pending = BIO_ctrl_pending(out_);
  if (pending == 0) {
    return;
  }
  size_t at = out->size();
  out->resize(at + pending);
  int n = BIO_read(out_, out->data() + at, static_cast<int>(pending));
  out->resize(at + (n > 0 ? n : 0));
}

absl::Status TlsSession::Write(const uint8_t* data, size_t size) {
  ERR_clear_error();
  size_t written = 0;
  while (written < size) {
    size_t n = 0;
    if (SSL_write_ex(ssl_, data + written, size - written, &n) != 1) {
      return util::err::Error("tls write: " + OpenSslErrorText());
    }
    written += n;
  }
  return absl::OkStatus();
}

absl::Status TlsSession::Read(std::vector<uint8_t>* out, bool* eof) {
  *eof = false;
  uint8_t buf[16384];
  for (;;) {
    ERR_clear_error();
    size_t n = 0;
    if (SSL_read_ex(ssl_, buf, sizeof(buf), &n) == 1) {
      out->insert(out->end(), buf, buf + n);
      continue;
    }
    int e = SSL_get_error(ssl_, 0);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      return absl::OkStatus();
    }
    if (e == SSL_ERROR_ZERO_RETURN) {
      *eof = true;
      return absl::OkStatus();
    }
    return util::err::Error("tls read: " + OpenSslErrorText());
  }
}

// A memory BIO keeps the capacity of the most it ever held: once it is
// empty, a large one is swapped for a fresh one.
void TlsSession::ReleaseInput(size_t keep_capacity) {
  BUF_MEM* held = nullptr;
  if (BIO_ctrl_pending(in_) != 0 || BIO_get_mem_ptr(in_, &held) != 1 || held == nullptr ||
      held->max <= keep_capacity) {
    return;
  }
  BIO* fresh = BIO_new(BIO_s_mem());
  if (fresh == nullptr) {
    return;  // keep the old one; it still works
  }
  BIO_set_mem_eof_return(fresh, -1);
  SSL_set0_rbio(ssl_, fresh);  // frees the old one
  in_ = fresh;
}

}  // namespace proto::socket::tls
