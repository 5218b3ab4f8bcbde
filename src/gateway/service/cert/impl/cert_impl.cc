/*
 * Issues server, tenant and gateway certificates signed by the stored root CA, and installs server
 * and gateway certificate/key pairs in the certificate store. Each issuing method loads and parses
 * the CA through LoadCA, passes the request's subject and fields to the util::cert issuer, and
 * turns the result into PEM text through ToPEM. Each install method goes through Install, which
 * checks the pair with VerifyKeyPair before anything is written. Every failure passes through
 * Fail, and every method reads the same store pointer, which stays null until SetStorage is
 * called.
 */
#include "gateway/service/cert/impl/cert_impl.h"

#include <string>
#include <vector>

#include "util/cert/issue.h"
#include "util/cert/pair_check.h"
#include "util/cert/pem.h"
#include "util/cert/storage.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace gateway::service::cert::impl {

// The certificate store, issuing and PEM helpers this implementation drives.
using namespace util::cert;
namespace err = util::err;
namespace log = util::log;

namespace {

// Wraps a failure with the operation's text, logs it and gives it the code
// the client sees.
absl::Status Fail(const absl::Status& cause, std::string_view context,
                  absl::StatusCode code = absl::StatusCode::kInternal) {
  // The context comes before the cause, as in "Cannot create certificate: <cause>". The code is 13
  // unless the caller passes another one.
  absl::Status err = err::WithCode(err::Wrap(cause, context), code);
  log::ErrorLogger.Println(err);
  return err;
}

// Positional aggregate initialisation: the six values must follow PKIName's member order, from
// country to common name.
PKIName ToName(const ruvo::cert::PKIName& subject) {
  return PKIName{subject.country(),      subject.province(),         subject.city(),
                 subject.organization(), subject.organizationunit(), subject.commonname()};
}

// The stored CA, parsed (steps shared by every issuing request).
absl::StatusOr<CertificateAndKey> LoadCA(const CertStorage* storage) {
  // A store that was never set is reported as a status 13 failure instead of being dereferenced.
  if (storage == nullptr) {
    return Fail(err::Error("no certificate store"), "Cannot get CA certificate data");
  }
  absl::StatusOr<CertKeyBytes> bytes = storage->GetCA();
  if (!bytes.ok()) {
    return Fail(bytes.status(), "Cannot get CA certificate data");
  }
  // The parsed CA's certificate and key are later handed to the issuer as raw pointers through
  // get(), so `ca` must stay alive until that issuing call returns.
  absl::StatusOr<CertificateAndKey> ca = ConvertToCertificate(bytes->cert, bytes->key);
  if (!ca.ok()) {
    return Fail(ca.status(), "Cannot get CA certificate");
  }
  return ca;
}

// The issued pair in PEM text; `context` names the issuing failure.
absl::StatusOr<PEMPair> ToPEM(const absl::StatusOr<IssuedCertificate>& issued,
                              std::string_view context) {
  if (!issued.ok()) {
    // A request text that is not what it names (an IP address that is not an
    // address text) is the client's error; everything else is ours.
    const bool refused = issued.status().code() == absl::StatusCode::kInvalidArgument;
    // For example, kInvalidArgument from the issuer stays status 3, while kNotFound or any other
    // code becomes 13.
    return Fail(issued.status(), context, refused ? absl::StatusCode::kInvalidArgument : absl::StatusCode::kInternal);
  }
  absl::StatusOr<PEMPair> pem = EncodePEM(*issued);
  if (!pem.ok()) {
    return Fail(pem.status(), context);
  }
  return pem;
}

// Installs a certificate/key pair through `set` only when both texts parse
// and the key belongs to the certificate: a broken pair in the store would
// keep the gateway (or its master link) from starting.
template <typename SetFn>
absl::Status Install(const CertStorage* storage, const std::string& cert, const std::string& key,
                     std::string_view context, SetFn set) {
  // The pair is checked before the store is looked at, so a mismatched pair is refused with status
  // 3 even when no store is set.
  if (absl::Status st = VerifyKeyPair(cert, key); !st.ok()) {
    return Fail(st, context, absl::StatusCode::kInvalidArgument);
  }
  if (storage == nullptr) {
    return Fail(err::Error("no certificate store"), context);
  }
  // `set` performs the single write. A failure here keeps Fail's default code of 13.
  if (absl::Status st = set(*storage); !st.ok()) {
    return Fail(st, context);
  }
  return absl::OkStatus();
}

}  // namespace

absl::StatusOr<ruvo::cert::CreateServerCertificateResponse> DefaultCertImpl::CreateServerCertificate(
    const ruvo::cert::CreateServerCertificateRequest& request) {
  absl::StatusOr<CertificateAndKey> ca = LoadCA(storage_);
  if (!ca.ok()) {
    return ca.status();
  }
  // The repeated proto fields are copied into vectors because the issuer takes std::vector
  // arguments. Empty lists stay empty.
  const std::vector<std::string> dns(request.domainnames().begin(), request.domainnames().end());
  const std::vector<std::string> ips(request.ipaddrs().begin(), request.ipaddrs().end());
  absl::StatusOr<PEMPair> pem =
      ToPEM(util::cert::CreateServerCertificate(ToName(request.subject()), dns, ips,
                                                request.expireafteryears(), ca->cert.get(),
                                                ca->key.get()),
            "Cannot create certificate");
  if (!pem.ok()) {
    return pem.status();
  }
  ruvo::cert::CreateServerCertificateResponse response;
  // The PEM strings are moved out of `pem`, which is not read again.
  response.set_servercert(std::move(pem->cert));
  response.set_serverkey(std::move(pem->key));
  return response;
}

absl::StatusOr<ruvo::tenant::CreateCertificateResponse> DefaultCertImpl::CreateTenantCertificate(
    const ruvo::tenant::CreateCertificateRequest& request) {
  absl::StatusOr<CertificateAndKey> ca = LoadCA(storage_);
  if (!ca.ok()) {
    return ca.status();
  }
  absl::StatusOr<PEMPair> pem =
      ToPEM(util::cert::CreateTenantCertificate(ToName(request.subject()), request.tenantid(),
                                                request.expireafteryears(), ca->cert.get(),
                                                ca->key.get()),
            "Cannot create the tenant certificate");
  if (!pem.ok()) {
    return pem.status();
  }
  ruvo::tenant::CreateCertificateResponse response;
  response.set_tenantcert(std::move(pem->cert));
  response.set_tenantkey(std::move(pem->key));
  return response;
}

// The tenant ID is taken from the caller's argument rather than from the request, while the
// gateway ID and the validity period come from the request.
absl::StatusOr<ruvo::gateway::CreateCertificateResponse> DefaultCertImpl::CreateGatewayCertificate(
    const std::string& tenant_id, const ruvo::gateway::CreateCertificateRequest& request) {
  absl::StatusOr<CertificateAndKey> ca = LoadCA(storage_);
  if (!ca.ok()) {
    return ca.status();
  }
  absl::StatusOr<PEMPair> pem = ToPEM(
      util::cert::CreateGatewayCertificate(ToName(request.subject()), tenant_id, request.gatewayid(),
                                           request.expireafteryears(), ca->cert.get(), ca->key.get()),
      "Cannot create the gateway certificate");
  if (!pem.ok()) {
    return pem.status();
  }
  ruvo::gateway::CreateCertificateResponse response;
  response.set_gatewaycert(std::move(pem->cert));
  response.set_gatewaykey(std::move(pem->key));
  return response;
}

absl::StatusOr<ruvo::cert::SetServerCertificateResponse> DefaultCertImpl::SetServerCertificate(
    const ruvo::cert::SetServerCertificateRequest& request) {
  absl::Status st = Install(storage_, request.servercert(), request.serverkey(),
                            "Cannot set the server certificate", [&](const CertStorage& s) {
                              return s.SetServerCertificate(request.servercert(), request.serverkey());
                            });
  if (!st.ok()) {
    return st;
  }
  return ruvo::cert::SetServerCertificateResponse();
}

absl::StatusOr<ruvo::cert::SetGatewayCertificateResponse> DefaultCertImpl::SetGatewayCertificate(
    const ruvo::cert::SetGatewayCertificateRequest& request) {
  absl::Status st = Install(storage_, request.gatewaycert(), request.gatewaykey(),
                            "Cannot set the gateway certificate", [&](const CertStorage& s) {
                              // The same check-then-write order as the server pair, using the
                              // gateway setter.
                              return s.SetGatewayCertificate(request.gatewaycert(), request.gatewaykey());
                            });
  if (!st.ok()) {
    return st;
  }
  return ruvo::cert::SetGatewayCertificateResponse();
}

DefaultCertImpl& GetCertImpl() {
  // The implementation is allocated once and never deleted, so the returned reference stays valid
  // for the rest of the process. The function-local static makes its first-call initialisation
  // thread-safe.
  static DefaultCertImpl* const impl = new DefaultCertImpl();
  return *impl;
}

}  // namespace gateway::service::cert::impl
