#pragma once

// Owning handles for OpenSSL objects and the conversion of OpenSSL's error
// queue into an absl::Status, shared by the certificate code.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

#include "absl/status/status.h"

namespace util::cert {

struct X509Deleter {
  void operator()(X509* p) const { X509_free(p); }
};
struct PKeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioDeleter {
  void operator()(BIO* p) const { BIO_free(p); }
};

using X509Ptr = std::unique_ptr<X509, X509Deleter>;
// A private key; the issuers and the key reader only ever hold RSA keys here.
using PrivateKey = std::unique_ptr<EVP_PKEY, PKeyDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// An error whose text is `what`, followed by ": " and the reason of the
// oldest entry of this thread's OpenSSL error queue when there is one. The
// queue is cleared either way.
absl::Status SslError(std::string_view what);

// The reason of the oldest queued OpenSSL error ("" when the queue is empty);
// clears the queue.
std::string TakeSslErrorReason();

// The bytes written so far into a memory BIO.
std::string BioContents(BIO* bio);

}  // namespace util::cert
