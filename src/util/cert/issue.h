#pragma once

// The gateway's own small certificate authority: issues the self-signed root
// CA and the server, tenant and gateway certificates it signs.
//
// Every certificate is X.509 v3 with a new RSA-2048 key (exponent 65537), a
// random serial number below 2^63 - 1, SHA-256 with RSA signature, validity
// from the moment of issue to the same local date and time `years` calendar
// years later, the subject attributes C, ST, L, O, OU (always, also when
// empty) and CN (only when not empty), and the extended key usages
// clientAuth then serverAuth. Only the CA is a CA and carries a subject key
// identifier; a signed certificate carries the CA's key identifier as its
// authority key identifier. A signed certificate whose subject equals the
// CA's also carries its own subject key identifier, so that verifiers do not
// take it for a self-signed certificate.
//
// The issuers share no state and may run on any number of threads. Each
// failure is logged at error level and returned wrapped with the issuer's
// text ("Cannot create CA certificate", "Cannot create server certificate",
// "Cannot create tenant certificate", "Cannot create gateway certificate").

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/status/statusor.h"
#include "util/cert/ssl.h"

namespace util::cert {

// A certificate subject: the fields of the API's PKIName message.
struct PKIName {
  std::string country;
  std::string province;
  std::string city;
  std::string organization;
  std::string organizationUnit;
  std::string commonName;
};

// The message text form of a name: the non-empty fields as name:"value",
// separated by blanks (e.g. country:"US" city:"Seoul").
std::string FormatValue(const PKIName& name, bool plus);

// A newly issued certificate: the DER bytes and the new RSA private key.
struct IssuedCertificate {
  std::string der;
  PrivateKey key;
};

// The self-signed root CA (key usage digitalSignature and keyCertSign,
// basic constraints cA without a path-length limit).
absl::StatusOr<IssuedCertificate> CreateCA(const PKIName& name, int years);

// A server certificate signed by `ca_cert`/`ca_key`: a dNSName for each of
// `dns_names` in order, then an iPAddress for each of `ip_addrs` (4 bytes for
// IPv4, 16 for IPv6). A text that is not an address is refused (cause code
// kInvalidArgument), so is a DNS name that is not 7-bit ASCII.
absl::StatusOr<IssuedCertificate> CreateServerCertificate(const PKIName& name,
                                                          const std::vector<std::string>& dns_names,
                                                          const std::vector<std::string>& ip_addrs, int years,
                                                          X509* ca_cert, EVP_PKEY* ca_key);

// A tenant client certificate: rfc822Name "Tenant Certificate", then the
// tenant ID.
absl::StatusOr<IssuedCertificate> CreateTenantCertificate(const PKIName& name, std::string_view tenant_id, int years,
                                                          X509* ca_cert, EVP_PKEY* ca_key);

// A gateway client certificate: rfc822Name "Gateway Certificate", then the
// tenant ID, then the gateway ID.
absl::StatusOr<IssuedCertificate> CreateGatewayCertificate(const PKIName& name, std::string_view tenant_id,
                                                           std::string_view gateway_id, int years, X509* ca_cert,
                                                           EVP_PKEY* ca_key);

// The same local date and time `years` calendar years after `start`
// (29 February moves to 1 March); nullopt when it cannot be represented.
std::optional<time_t> AddCalendarYears(time_t start, int years);

}  // namespace util::cert
