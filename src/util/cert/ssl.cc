/*
 * Turns OpenSSL's per-thread error queue into status text and reads memory BIOs into strings.
 */
#include "util/cert/ssl.h"

#include <openssl/err.h>

#include "util/err/error.h"

namespace util::cert {

std::string TakeSslErrorReason() {
  const unsigned long code = ERR_get_error();  // NOLINT(runtime/int): OpenSSL's type
  // Later entries are discarded so they cannot surface in the next SslError.
  ERR_clear_error();
  if (code == 0) {
    return "";
  }
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) {
    return reason;
  }
  // When OpenSSL has no reason text, the formatted code is used, cut to fit the 256-byte buffer.
  char buf[256];
  ERR_error_string_n(code, buf, sizeof(buf));
  return buf;
}

absl::Status SslError(std::string_view what) {
  std::string reason = TakeSslErrorReason();
  if (reason.empty()) {
    return err::Error(what);
  }
  return err::Wrap(err::Error(reason), what);
}

std::string BioContents(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);  // NOLINT(runtime/int): OpenSSL's type
  // A non-positive length or a null pointer gives "".
  if (len <= 0 || data == nullptr) {
    return "";
  }
  return std::string(data, static_cast<size_t>(len));
}

}  // namespace util::cert
