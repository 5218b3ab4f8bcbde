#pragma once

// Test helpers that look into certificates with OpenSSL.

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "util/cert/pem.h"
#include "util/cert/ssl.h"

namespace util::cert::testing {

inline X509Ptr ParseDER(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));  // NOLINT(runtime/int)
}

// The subject as (short attribute name, value) pairs in order, e.g. {"C","US"}.
inline std::vector<std::pair<std::string, std::string>> SubjectOf(X509* cert) {
  std::vector<std::pair<std::string, std::string>> out;
  X509_NAME* name = X509_get_subject_name(cert);
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    const ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
    out.emplace_back(OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e))),
                     std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                                 static_cast<size_t>(ASN1_STRING_length(v))));
  }
  return out;
}

// Subject alternative names as (kind, bytes): "DNS", "IP", "email".
inline std::vector<std::pair<std::string, std::string>> AltNamesOf(X509* cert) {
  std::vector<std::pair<std::string, std::string>> out;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    int type = 0;
    const auto* v = static_cast<const ASN1_STRING*>(GENERAL_NAME_get0_value(n, &type));
    std::string kind = type == GEN_DNS ? "DNS" : type == GEN_IPADD ? "IP" : type == GEN_EMAIL ? "email" : "other";
    out.emplace_back(kind, std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                                       static_cast<size_t>(ASN1_STRING_length(v))));
  }
  GENERAL_NAMES_free(names);
  return out;
}

// X509_V_OK when `leaf` chains to the trusted `ca` for TLS server and client use.
inline int VerifyChain(X509* ca, X509* leaf, int purpose = X509_PURPOSE_SSL_SERVER) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, leaf, nullptr);
  X509_STORE_CTX_set_purpose(ctx, purpose);
  const int ok = X509_verify_cert(ctx);
  const int error = ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  return error;
}

inline time_t ToTimeT(const ASN1_TIME* t) {
  struct tm tm {};
  ASN1_TIME_to_tm(t, &tm);
  return timegm(&tm);
}

// The extension's value as OpenSSL prints it (e.g. "Digital Signature, Certificate Sign"), "" when absent.
inline std::string ExtensionText(X509* cert, int nid) {
  const int index = X509_get_ext_by_NID(cert, nid, -1);
  if (index < 0) {
    return "";
  }
  X509_EXTENSION* ext = X509_get_ext(cert, index);
  BioPtr bio(BIO_new(BIO_s_mem()));
  X509V3_EXT_print(bio.get(), ext, 0, 0);
  return BioContents(bio.get());
}

inline bool ExtensionCritical(X509* cert, int nid) {
  const int index = X509_get_ext_by_NID(cert, nid, -1);
  return index >= 0 && X509_EXTENSION_get_critical(X509_get_ext(cert, index)) == 1;
}

inline std::string OctetString(const ASN1_OCTET_STRING* s) {
  return s == nullptr ? ""
                      : std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                    static_cast<size_t>(ASN1_STRING_length(s)));
}

// The authority key identifier's keyid, "" when absent.
inline std::string AuthorityKeyID(X509* cert) { return OctetString(X509_get0_authority_key_id(cert)); }
inline std::string SubjectKeyID(X509* cert) { return OctetString(X509_get0_subject_key_id(cert)); }

inline std::string VerifyErrorText(int error) { return X509_verify_cert_error_string(error); }

// Seconds from notBefore to notAfter.
inline long long ValiditySeconds(X509* cert) {  // NOLINT(runtime/int)
  int days = 0;
  int secs = 0;
  ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert), X509_get0_notAfter(cert));
  return static_cast<long long>(days) * 86400 + secs;  // NOLINT(runtime/int)
}

}  // namespace util::cert::testing
