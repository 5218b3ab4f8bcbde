/*
 * Parses a PEM certificate and a PEM private key from memory and checks that the key matches the
 * certificate's public key. Errors are kInvalidArgument and name the failing part, plus its file
 * when one is given.
 */
#include "util/cert/pair_check.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <string>

#include "util/cert/ssl.h"

namespace util::cert {

namespace {

// The BIO reads the caller's bytes in place, so the text must outlive it.
BioPtr MemBio(std::string_view text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Refuses encrypted keys instead of asking for a passphrase on the terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

// "<what>" or "<what> in <file>".
std::string In(std::string_view what, std::string_view file) {
  std::string text(what);
  if (!file.empty()) {
    text.append(" in ").append(file);
  }
  return text;
}

}  // namespace

absl::Status VerifyKeyPair(std::string_view cert_pem, std::string_view key_pem, PairSources files) {
  BioPtr cert_bio = MemBio(cert_pem);
  X509Ptr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, NoPassphrase, nullptr));
  if (!cert) {
    // Clearing OpenSSL's error queue keeps this failure's entries out of later, unrelated error
    // reports.
    ERR_clear_error();
    return absl::InvalidArgumentError(In("Cannot parse the certificate", files.cert));
  }
  BioPtr key_bio = MemBio(key_pem);
  PrivateKey key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) {
    ERR_clear_error();
    return absl::InvalidArgumentError(In("Cannot parse the private key", files.key));
  }
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return absl::InvalidArgumentError(
        In("The private key", files.key) + " does not match " + In("the certificate", files.cert));
  }
  return absl::OkStatus();
}

}  // namespace util::cert
