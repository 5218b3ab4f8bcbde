/*
 * Provides one process-wide certificate service whose every request handler refuses with
 * Unimplemented "not available", whatever the request holds. GetCertImpl hands out that single
 * shared instance.
 */
#include "util/cert/cert_impl.h"

// Placeholder until certificate issuing is in: every call fails.
namespace util::cert {

absl::StatusOr<ruvo::gateway::CreateCertificateResponse> DefaultCertImpl::CreateGatewayCertificate(
    const std::string&, const ruvo::gateway::CreateCertificateRequest&) {
  return absl::UnimplementedError("not available");
}
absl::StatusOr<ruvo::cert::CreateServerCertificateResponse> DefaultCertImpl::CreateServerCertificate(
    const ruvo::cert::CreateServerCertificateRequest&) {
  return absl::UnimplementedError("not available");
}
absl::StatusOr<ruvo::tenant::CreateCertificateResponse> DefaultCertImpl::CreateTenantCertificate(
    const ruvo::tenant::CreateCertificateRequest&) {
  return absl::UnimplementedError("not available");
}
absl::StatusOr<ruvo::cert::SetGatewayCertificateResponse> DefaultCertImpl::SetGatewayCertificate(
    const ruvo::cert::SetGatewayCertificateRequest&) {
  return absl::UnimplementedError("not available");
}
absl::StatusOr<ruvo::cert::SetServerCertificateResponse> DefaultCertImpl::SetServerCertificate(
    const ruvo::cert::SetServerCertificateRequest&) {
  return absl::UnimplementedError("not available");
}
DefaultCertImpl& GetCertImpl() {
  // Made on first use under C++ static initialization rules, which make this thread-safe, and
  // never deleted, so the reference stays valid during static destruction at exit.
  static DefaultCertImpl* const impl = new DefaultCertImpl();
  return *impl;
}

}  // namespace util::cert
