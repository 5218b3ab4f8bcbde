#pragma once

// PEM text of certificates and keys: the form in which every certificate and
// key is handed out and stored (a "CERTIFICATE" block holding the DER
// certificate; a "PRIVATE KEY" block holding the unencrypted PKCS #8 key),
// and the readers that turn such text back into OpenSSL objects.
//
// Errors are logged at error level by the function that makes them, except
// the parse failure of a PKCS #1 key, which is returned unlogged.

#include <string>
#include <string_view>

#include "absl/status/statusor.h"
#include "util/cert/issue.h"
#include "util/cert/ssl.h"

namespace util::cert {

// One "CERTIFICATE" block: base64 in lines of 64 characters, each ended by a
// line feed, no headers.
std::string EncodeCertificatePEM(std::string_view der);

// One "PRIVATE KEY" block with the unencrypted PKCS #8 form of `key`.
absl::StatusOr<std::string> EncodePrivateKeyPEM(EVP_PKEY* key);

// A certificate and its key in PEM text.
struct PEMPair {
  std::string cert;
  std::string key;
};

// The PEM form of an issued certificate and its key.
absl::StatusOr<PEMPair> EncodePEM(const IssuedCertificate& issued);

// The first "CERTIFICATE" block of `text` (blocks of other types before it
// are skipped), parsed. Errors: "Cannot find the certificate block",
// "Cannot parse the certificate: <cause>".
absl::StatusOr<X509Ptr> DecodePEM(std::string_view text);

// The RSA private key in the first PEM block of `bytes`: "RSA PRIVATE KEY"
// (PKCS #1) or "PRIVATE KEY" (PKCS #8, RSA only). Errors: "Invalid key
// block" (no block), "Invalid key block type: <type>", "The private key is
// not a RSA key", or the parser's own error.
absl::StatusOr<PrivateKey> ReadPrivateKey(std::string_view bytes);

// A parsed certificate with its RSA private key.
struct CertificateAndKey {
  X509Ptr cert;
  PrivateKey key;
};

// DecodePEM of `cert`, then ReadPrivateKey of `key`; the first error is
// returned unchanged.
absl::StatusOr<CertificateAndKey> ConvertToCertificate(std::string_view cert, std::string_view key);

// Logs `status` as an error and gives it back.
absl::Status Logged(absl::Status status);

}  // namespace util::cert
