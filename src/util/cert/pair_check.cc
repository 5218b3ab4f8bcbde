#include "util/cert/pair_check.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "util/cert/ssl.h"

namespace util::cert {

namespace {

BioPtr MemBio(std::string_view text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Refuses encrypted keys instead of asking for a passphrase on the terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

}  // namespace

absl::Status VerifyKeyPair(std::string_view cert_pem, std::string_view key_pem) {
  BioPtr cert_bio = MemBio(cert_pem);
  X509Ptr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, NoPassphrase, nullptr));
  if (!cert) {
    ERR_clear_error();
    return absl::InvalidArgumentError("Cannot parse the certificate");
  }
  BioPtr key_bio = MemBio(key_pem);
  PrivateKey key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) {
    ERR_clear_error();
    return absl::InvalidArgumentError("Cannot parse the private key");
  }
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return absl::InvalidArgumentError("The private key does not match the certificate");
  }
  return absl::OkStatus();
}

}  // namespace util::cert
