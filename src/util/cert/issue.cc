/*
 * Builds X.509 v3 certificates with OpenSSL and returns each one as DER bytes together with its
 * newly generated RSA key. Each public creator fills a Profile, which holds the CA flag and the
 * ordered alternative names, and passes it to IssueLogged. IssueLogged refuses non-ASCII names,
 * runs Issue, and logs and wraps any failure. Issue sets validity, subject and serial, generates
 * the key, sets issuer and public key, then adds extensions and signs. That order matters because
 * some extensions digest the public key or compare subjects.
 */
#include "util/cert/issue.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <limits>

#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "util/cert/address.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace util::cert {
namespace {

// Modulus size passed to EVP_RSA_gen for every new key, CA or not.
constexpr int kKeyBits = 2048;

// One subject alternative name: GEN_DNS, GEN_IPADD or GEN_EMAIL with its bytes.
struct AltName {
  // Selects the GENERAL_NAME choice: GEN_IPADD values go into an OCTET STRING, and every other
  // type goes into an IA5String.
  int type;
  // Stored as bytes, not text: for GEN_IPADD these are raw address octets, and CheckAscii requires
  // every other type to be 7-bit ASCII.
  std::string value;
};

// What differs between the kinds of certificate.
struct Profile {
  // True for the self-signed root, which then signs with its own new key, names itself as issuer,
  // and gets keyCertSign, basic constraints and a subject key identifier.
  bool is_ca;
  // Emitted in vector order into one subjectAltName extension; when empty, no extension is added
  // at all.
  std::vector<AltName> alt_names;
};

// Accepts only the PrintableString character set of letters, digits and the listed punctuation,
// and an empty text counts as printable; for example "Seoul" passes while "A&B" fails on '&'.
bool IsPrintable(std::string_view text) {
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
    if (!ok) {
      return false;
    }
  }
  return true;
}

// Any byte at or above 0x80 fails, so every UTF-8 multibyte sequence is refused, since an
// IA5String holds 7-bit values only.
bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

absl::Status AddNameEntry(X509_NAME* name, int nid, const std::string& value) {
  // Uses PrintableString when every character qualifies and UTF8String otherwise, so a name with
  // '&' or non-ASCII letters is still stored byte for byte.
  const int type = IsPrintable(value) ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
  // Built without OpenSSL's string table, which would refuse an empty or
  // three-letter country: every attribute is written as given.
  X509_NAME_ENTRY* entry = X509_NAME_ENTRY_create_by_NID(
      nullptr, nid, type, reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
  if (entry == nullptr) {
    return SslError("cannot build the subject");
  }
  // Location -1 appends after existing entries and set 0 starts a new RDN, so attributes appear in
  // call order, one per RDN. The name keeps its own copy, which is why the entry is freed on both
  // outcomes.
  const int ok = X509_NAME_add_entry(name, entry, -1, 0);
  X509_NAME_ENTRY_free(entry);
  return ok == 1 ? absl::OkStatus() : SslError("cannot build the subject");
}

absl::Status SetSubject(X509* cert, const PKIName& name) {
  X509_NAME* subject = X509_get_subject_name(cert);
  // This order is the order in the encoded subject. These five attributes are added even when
  // empty, while commonName is added below only when set.
  const std::pair<int, const std::string*> entries[] = {
      {NID_countryName, &name.country},
      {NID_stateOrProvinceName, &name.province},
      {NID_localityName, &name.city},
      {NID_organizationName, &name.organization},
      {NID_organizationalUnitName, &name.organizationUnit},
  };
  for (const auto& [nid, value] : entries) {
    if (absl::Status s = AddNameEntry(subject, nid, *value); !s.ok()) {
      return s;
    }
  }
  if (!name.commonName.empty()) {
    return AddNameEntry(subject, NID_commonName, name.commonName);
  }
  return absl::OkStatus();
}

// Uniform in [0, 2^63 - 1).
absl::Status SetSerial(X509* cert) {
  // 2^63 - 1 is both the mask that clears the top bit and the rejection bound, so starting at it
  // forces at least one draw.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t serial = kLimit;
  while (serial >= kLimit) {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
      return SslError("cannot draw a serial number");
    }
    serial = 0;
    for (unsigned char b : bytes) {
      // Assembles the eight random bytes big-endian into one 64-bit value.
      serial = (serial << 8) | b;
    }
    serial &= kLimit;  // 63 random bits; the single value 2^63 - 1 is drawn again
  }
  // Set as an unsigned 64-bit value below 2^63, so the encoded integer is never negative.
  if (ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial) != 1) {
    return SslError("cannot set the serial number");
  }
  return absl::OkStatus();
}

absl::Status SetValidity(X509* cert, int years) {
  // notBefore is the moment of issue with no backdating; notAfter is the same local clock time the
  // given number of calendar years later.
  const time_t now = time(nullptr);
  const std::optional<time_t> end = AddCalendarYears(now, years);
  // Covers a year beyond 9999 and a local time that mktime cannot represent; the message names the
  // requested year count.
  if (!end.has_value()) {
    return err::Error(absl::StrCat("the validity of ", years, " years cannot be represented"));
  }
  if (ASN1_TIME_set(X509_getm_notBefore(cert), now) == nullptr ||
      ASN1_TIME_set(X509_getm_notAfter(cert), *end) == nullptr) {
    return SslError("cannot set the validity");
  }
  return absl::OkStatus();
}

// A null value means its constructor failed and is reported as a build error. X509_add1_ext_i2d
// encodes the value and leaves ownership with the caller, so every caller frees its value
// afterwards.
absl::Status AddExtension(X509* cert, int nid, void* value, bool critical) {
  if (value == nullptr) {
    return SslError("cannot build an extension");
  }
  const int ok = X509_add1_ext_i2d(cert, nid, value, critical ? 1 : 0, X509V3_ADD_DEFAULT);
  return ok == 1 ? absl::OkStatus() : SslError("cannot add an extension");
}

absl::Status AddKeyUsages(X509* cert, bool is_ca) {
  ASN1_BIT_STRING* usage = ASN1_BIT_STRING_new();
  bool ok = usage != nullptr && ASN1_BIT_STRING_set_bit(usage, 0, 1) == 1;  // digitalSignature
  if (ok && is_ca) {
    ok = ASN1_BIT_STRING_set_bit(usage, 5, 1) == 1;  // keyCertSign
  }
  // Key usage is marked critical, and a non-CA certificate gets digitalSignature only.
  absl::Status s = ok ? AddExtension(cert, NID_key_usage, usage, true) : SslError("cannot build key usage");
  ASN1_BIT_STRING_free(usage);
  if (!s.ok()) {
    return s;
  }
  EXTENDED_KEY_USAGE* ext = sk_ASN1_OBJECT_new_null();
  // Every certificate gets clientAuth then serverAuth, so it may serve in both client and server
  // roles.
  ok = ext != nullptr && sk_ASN1_OBJECT_push(ext, OBJ_nid2obj(NID_client_auth)) > 0 &&
       sk_ASN1_OBJECT_push(ext, OBJ_nid2obj(NID_server_auth)) > 0;
  s = ok ? AddExtension(cert, NID_ext_key_usage, ext, false) : SslError("cannot build extended key usage");
  sk_ASN1_OBJECT_pop_free(ext, ASN1_OBJECT_free);
  return s;
}

absl::Status AddSubjectKeyID(X509* cert) {
  // Method 1 of RFC 5280: the SHA-1 digest of the subjectPublicKey bits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Reads the public key already set on the certificate, so this must run after X509_set_pubkey.
  if (X509_pubkey_digest(cert, EVP_sha1(), digest, &len) != 1) {
    return SslError("cannot compute the key identifier");
  }
  ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
  absl::Status s = id != nullptr && ASN1_OCTET_STRING_set(id, digest, static_cast<int>(len)) == 1
                       ? AddExtension(cert, NID_subject_key_identifier, id, false)
                       : SslError("cannot build the key identifier");
  ASN1_OCTET_STRING_free(id);
  return s;
}

absl::Status AddCAExtensions(X509* cert) {
  BASIC_CONSTRAINTS* constraints = BASIC_CONSTRAINTS_new();
  if (constraints != nullptr) {
    // A nonzero value marks cA TRUE. pathLenConstraint stays unset, so no chain length limit is
    // encoded. A failed BASIC_CONSTRAINTS_new leaves null, which AddExtension reports as an error.
    constraints->ca = 0xFF;
  }
  absl::Status s = AddExtension(cert, NID_basic_constraints, constraints, true);
  BASIC_CONSTRAINTS_free(constraints);
  // The subject key identifier is added only after the constraints succeed.
  return s.ok() ? AddSubjectKeyID(cert) : s;
}

// Names are compared through their DER bytes, so attribute order and string types both count; an
// encoding failure yields an empty string.
std::string NameDER(const X509_NAME* name) {
  unsigned char* der = nullptr;
  const int len = i2d_X509_NAME(name, &der);
  std::string out = len > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(len)) : "";
  OPENSSL_free(der);
  return out;
}

// The CA's key identifier as authority key identifier, for a certificate
// whose subject differs from the CA's. A certificate with the very subject
// of its CA would otherwise be taken by OpenSSL's verifier for a self-signed
// one and refused ("self-signed certificate"); it carries the authority key
// identifier too, and its own subject key identifier, which tells it apart
// from the CA.
absl::Status AddAuthorityKeyID(X509* cert, X509* ca_cert) {
  const ASN1_OCTET_STRING* ca_id = X509_get0_subject_key_id(ca_cert);
  // A CA without a subject key identifier gives nothing to point at, so the certificate is issued
  // without this extension.
  if (ca_id == nullptr) {
    return absl::OkStatus();
  }
  AUTHORITY_KEYID* akid = AUTHORITY_KEYID_new();
  if (akid != nullptr) {
    // Duplicated because the CA's identifier is borrowed (get0), while AUTHORITY_KEYID_free
    // releases the keyid it holds.
    akid->keyid = ASN1_OCTET_STRING_dup(ca_id);
  }
  absl::Status s = akid != nullptr && akid->keyid != nullptr
                       ? AddExtension(cert, NID_authority_key_identifier, akid, false)
                       : SslError("cannot build the authority key identifier");
  AUTHORITY_KEYID_free(akid);
  // Equal DER subjects alone decide this step; for example, a server certificate issued with the
  // CA's exact name fields gets both identifiers.
  if (s.ok() && NameDER(X509_get_subject_name(cert)) == NameDER(X509_get_subject_name(ca_cert))) {
    s = AddSubjectKeyID(cert);
  }
  return s;
}

absl::Status AddAltNames(X509* cert, const std::vector<AltName>& names) {
  if (names.empty()) {
    return absl::OkStatus();
  }
  GENERAL_NAMES* list = GENERAL_NAMES_new();
  bool ok = list != nullptr;
  // Stops at the first failure; the partial list and its entries are freed below.
  for (size_t i = 0; ok && i < names.size(); ++i) {
    const AltName& n = names[i];
    ASN1_STRING* value = n.type == GEN_IPADD ? ASN1_OCTET_STRING_new() : ASN1_IA5STRING_new();
    GENERAL_NAME* entry = GENERAL_NAME_new();
    ok = value != nullptr && entry != nullptr &&
         ASN1_STRING_set(value, n.value.data(), static_cast<int>(n.value.size())) == 1;
    // The value is not yet attached to the entry here, so both are freed separately.
    if (!ok) {
      ASN1_STRING_free(value);
      GENERAL_NAME_free(entry);
      break;
    }
    // The entry now owns the value, so freeing the entry releases both, as on a failed push below.
    GENERAL_NAME_set0_value(entry, n.type, value);
    if (sk_GENERAL_NAME_push(list, entry) <= 0) {
      GENERAL_NAME_free(entry);
      ok = false;
    }
  }
  absl::Status s =
      ok ? AddExtension(cert, NID_subject_alt_name, list, false) : SslError("cannot build the alternative names");
  // The extension holds its own encoding, so the list and all its entries are freed here on
  // success and failure alike.
  GENERAL_NAMES_free(list);
  return s;
}

std::string ToDER(X509* cert) {
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  // An empty string marks an encoding failure, which Issue turns into an error.
  std::string out = len > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(len)) : "";
  OPENSSL_free(der);
  return out;
}

// Builds, signs and encodes one certificate. `ca_cert` is null for the
// self-signed root CA, which then signs with its own new key.
absl::StatusOr<IssuedCertificate> Issue(const PKIName& name, int years, const Profile& profile, X509* ca_cert,
                                        EVP_PKEY* ca_key) {
  // Only a CA may be issued without a signer; any other profile needs both CA objects.
  if (!profile.is_ca && (ca_cert == nullptr || ca_key == nullptr)) {
    return err::Error("no CA certificate or key");
  }
  // For the root, ca_cert is null and the check is skipped. On a mismatch, OpenSSL's own reason is
  // used when one is queued.
  if (ca_cert != nullptr && X509_check_private_key(ca_cert, ca_key) != 1) {
    std::string reason = TakeSslErrorReason();
    return err::Error(reason.empty() ? "key values mismatch" : reason);
  }
  X509Ptr cert(X509_new());
  if (cert == nullptr || X509_set_version(cert.get(), X509_VERSION_3) != 1) {
    return SslError("cannot create the certificate");
  }
  absl::Status s = SetValidity(cert.get(), years);
  if (s.ok()) {
    s = SetSubject(cert.get(), name);
  }
  if (s.ok()) {
    s = SetSerial(cert.get());
  }
  if (!s.ok()) {
    return s;
  }
  // A fresh key for each certificate, generated after the cheap steps so that a bad year count or
  // subject fails before the costly RSA generation.
  PrivateKey key(EVP_RSA_gen(kKeyBits));
  if (key == nullptr) {
    return SslError("cannot generate the RSA key");
  }
  // The root names itself as issuer; other certificates copy the CA's subject, which
  // AddAuthorityKeyID compares later.
  X509_NAME* issuer = profile.is_ca ? X509_get_subject_name(cert.get()) : X509_get_subject_name(ca_cert);
  if (X509_set_issuer_name(cert.get(), issuer) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1) {
    return SslError("cannot create the certificate");
  }
  s = AddKeyUsages(cert.get(), profile.is_ca);
  if (s.ok()) {
    // These run after issuer and public key are set, because the subject key identifier digests
    // the public key and the authority key identifier compares subjects.
    s = profile.is_ca ? AddCAExtensions(cert.get()) : AddAuthorityKeyID(cert.get(), ca_cert);
  }
  if (s.ok()) {
    s = AddAltNames(cert.get(), profile.alt_names);
  }
  if (!s.ok()) {
    return s;
  }
  // The root signs itself with the key just generated; other certificates are signed by the CA key
  // checked above.
  EVP_PKEY* signer = profile.is_ca ? key.get() : ca_key;
  if (X509_sign(cert.get(), signer, EVP_sha256()) <= 0) {
    return SslError("cannot sign the certificate");
  }
  std::string der = ToDER(cert.get());
  if (der.empty()) {
    return SslError("cannot encode the certificate");
  }
  // The caller receives ownership of the new private key together with the DER bytes.
  return IssuedCertificate{std::move(der), std::move(key)};
}

// A name from the request as an error text quotes it: escaped, and cut as
// a quoted value is (conv::CutForText); only what is kept is escaped.
std::string QuotedName(std::string_view name) {
  // Only a bounded prefix is escaped before cutting, so the cost does not grow with the length of
  // the name.
  const std::string_view head = name.substr(0, conv::kMaxQuotedBytes + 4);
  return conv::CutForText(absl::Utf8SafeCEscape(absl::string_view(head.data(), head.size())));
}

absl::Status CheckAscii(const std::vector<AltName>& names) {
  for (const AltName& n : names) {
    // IP addresses are raw bytes and exempt; a DNS or email name with any byte at or above 0x80 is
    // refused before any key is generated.
    if (n.type != GEN_IPADD && !IsAscii(n.value)) {
      return err::Error(absl::StrCat("\"", QuotedName(n.value), "\" cannot be encoded as an IA5String"));
    }
  }
  return absl::OkStatus();
}

absl::StatusOr<IssuedCertificate> IssueLogged(const PKIName& name, int years, const Profile& profile, X509* ca_cert,
                                              EVP_PKEY* ca_key, std::string_view context) {
  // A placeholder that both branches below overwrite.
  absl::StatusOr<IssuedCertificate> issued = absl::InternalError("unreachable");
  if (absl::Status s = CheckAscii(profile.alt_names); !s.ok()) {
    issued = s;
  } else {
    issued = Issue(name, years, profile, ca_cert, ca_key);
  }
  if (!issued.ok()) {
    // Wraps the error with the issuer's context, for example "Cannot create tenant certificate",
    // and logs it once here.
    absl::Status wrapped = err::Wrap(issued.status(), context);
    log::ErrorLogger.Println(wrapped);
    return wrapped;
  }
  return issued;
}

}  // namespace

std::string FormatValue(const PKIName& name, bool plus) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"country", &name.country},
      {"province", &name.province},
      {"city", &name.city},
      {"organization", &name.organization},
      {"organizationUnit", &name.organizationUnit},
      {"commonName", &name.commonName},
  };
  std::string out;
  for (const auto& [key, value] : fields) {
    if (value->empty()) {
      continue;
    }
    // Values are C-escaped inside the quotes and fields are joined by single blanks; a name with
    // only city "Seoul" gives city:"Seoul".
    absl::StrAppend(&out, out.empty() ? "" : " ", key, ":\"", absl::CEscape(*value), "\"");
  }
  return out;
}

std::optional<time_t> AddCalendarYears(time_t start, int years) {
  struct tm local {};
  // The arithmetic runs on the local broken-down time, so the result keeps the local date and
  // clock time.
  if (localtime_r(&start, &local) == nullptr) {
    return std::nullopt;
  }
  // Widened before adding so that a large `years` cannot overflow int; tm_year counts from 1900,
  // hence the offset in the range check.
  const int64_t year = static_cast<int64_t>(local.tm_year) + years;
  // Certificates carry years 0 to 9999 only.
  if (year + 1900 < 0 || year + 1900 > 9999) {
    return std::nullopt;
  }
  // mktime normalizes an impossible date, so 29 February plus one year lands on 1 March.
  local.tm_year = static_cast<int>(year);
  local.tm_isdst = -1;  // the offset in force on the new date
  // mktime returns -1 when the time cannot be represented in time_t.
  const time_t end = mktime(&local);
  if (end == static_cast<time_t>(-1)) {
    return std::nullopt;
  }
  return end;
}

absl::StatusOr<IssuedCertificate> CreateCA(const PKIName& name, int years) {
  // No signer is given: the CA flag in the profile makes Issue self-sign.
  return IssueLogged(name, years, Profile{true, {}}, nullptr, nullptr, "Cannot create CA certificate");
}

absl::StatusOr<IssuedCertificate> CreateServerCertificate(const PKIName& name,
                                                          const std::vector<std::string>& dns_names,
                                                          const std::vector<std::string>& ip_addrs, int years,
                                                          X509* ca_cert, EVP_PKEY* ca_key) {
  constexpr std::string_view kContext = "Cannot create server certificate";
  Profile profile{false, {}};
  // DNS names are added first and IP addresses after them, which fixes the order of the
  // alternative names.
  for (const std::string& dns : dns_names) {
    profile.alt_names.push_back({GEN_DNS, dns});
  }
  for (const std::string& text : ip_addrs) {
    std::optional<std::string> bytes = ParseIPAddress(text);
    if (!bytes.has_value()) {
      // This failure returns before IssueLogged is reached, so it is wrapped and logged here
      // instead.
      absl::Status s = err::Wrap(
          absl::InvalidArgumentError(absl::StrCat("invalid IP address \"", QuotedName(text), "\"")),
          kContext);
      log::ErrorLogger.Println(s);
      return s;
    }
    profile.alt_names.push_back({GEN_IPADD, *std::move(bytes)});
  }
  return IssueLogged(name, years, profile, ca_cert, ca_key, kContext);
}

absl::StatusOr<IssuedCertificate> CreateTenantCertificate(const PKIName& name, std::string_view tenant_id, int years,
                                                          X509* ca_cert, EVP_PKEY* ca_key) {
  // The fixed marker text comes first and the ID after it, both as rfc822Name entries; CheckAscii
  // refuses a non-ASCII tenant ID.
  Profile profile{false, {{GEN_EMAIL, "Tenant Certificate"}, {GEN_EMAIL, std::string(tenant_id)}}};
  return IssueLogged(name, years, profile, ca_cert, ca_key, "Cannot create tenant certificate");
}

absl::StatusOr<IssuedCertificate> CreateGatewayCertificate(const PKIName& name, std::string_view tenant_id,
                                                           std::string_view gateway_id, int years, X509* ca_cert,
                                                           EVP_PKEY* ca_key) {
  // Same layout as the tenant profile, with the gateway ID appended third.
  Profile profile{
      false,
      {{GEN_EMAIL, "Gateway Certificate"}, {GEN_EMAIL, std::string(tenant_id)}, {GEN_EMAIL, std::string(gateway_id)}}};
  return IssueLogged(name, years, profile, ca_cert, ca_key, "Cannot create gateway certificate");
}

}  // namespace util::cert
