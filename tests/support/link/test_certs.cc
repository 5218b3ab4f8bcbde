/*
 * Makes one self-signed P-256 certificate and its key, both as PEM text, the first time
 * GetTestCerts is called; Make builds and signs them, and ToPem turns each into text through the
 * WriteCert and WriteKey adapters.
 */
#include "support/link/test_certs.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace linktest {
namespace {

// Writes the object into a memory BIO with write and copies the bytes the BIO holds into a string
// before freeing it.
std::string ToPem(int (*write)(BIO*, void*), void* object) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio, object);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

int WriteCert(BIO* bio, void* cert) { return PEM_write_bio_X509(bio, static_cast<X509*>(cert)); }
int WriteKey(BIO* bio, void* key) {
  // The key is written unencrypted: no cipher and no passphrase.
  return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr, nullptr);
}

TestCerts Make() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (key == nullptr || cert == nullptr) {
    std::abort();
  }
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from one hour before now to seven days after it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                             0);
  // Issuer equals subject, CN=localhost, and the certificate is signed below with its own key.
  X509_set_issuer_name(cert, name);
  if (X509_sign(cert, key, EVP_sha256()) == 0) {
    std::abort();
  }
  TestCerts certs;
  certs.cert_pem = ToPem(WriteCert, cert);
  certs.key_pem = ToPem(WriteKey, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return certs;
}

}  // namespace

const TestCerts& GetTestCerts() {
  // A function-local static, so Make runs once per process even with concurrent first callers.
  static const TestCerts certs = Make();
  return certs;
}

}  // namespace linktest
