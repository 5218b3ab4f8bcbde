#pragma once

// The implementation behind the Cert service: issues certificates with the
// stored root CA and installs the server and gateway certificates in the
// certificate store. Knows nothing of gRPC.

#include <string>

#include "absl/status/statusor.h"
#include "orvelin/service/cert/cert.pb.h"
#include "orvelin/service/gateway/gateway.pb.h"
#include "orvelin/service/tenant/tenant.pb.h"

namespace util::cert {
class CertStorage;  // util/cert/storage.h
}  // namespace util::cert

namespace gateway::service::cert::impl {

using util::cert::CertStorage;

class CertImpl {
 public:
  virtual ~CertImpl() = default;
  virtual absl::StatusOr<ruvo::gateway::CreateCertificateResponse> CreateGatewayCertificate(
      const std::string& tenant_id, const ruvo::gateway::CreateCertificateRequest& request) = 0;
  virtual absl::StatusOr<ruvo::cert::CreateServerCertificateResponse> CreateServerCertificate(
      const ruvo::cert::CreateServerCertificateRequest& request) = 0;
  virtual absl::StatusOr<ruvo::tenant::CreateCertificateResponse> CreateTenantCertificate(
      const ruvo::tenant::CreateCertificateRequest& request) = 0;
  virtual absl::StatusOr<ruvo::cert::SetGatewayCertificateResponse> SetGatewayCertificate(
      const ruvo::cert::SetGatewayCertificateRequest& request) = 0;
  virtual absl::StatusOr<ruvo::cert::SetServerCertificateResponse> SetServerCertificate(
      const ruvo::cert::SetServerCertificateRequest& request) = 0;
};

// Every failure is logged at error level and returned as status 13 with the
// operation's context before the cause ("Cannot get CA certificate data: ...");
// a certificate/key pair to install that does not parse or does not belong
// together is refused with status 3 and nothing is written.
class DefaultCertImpl final : public CertImpl {
 public:
  // The store is set once during service registration and only read after.
  void SetStorage(CertStorage* storage) { storage_ = storage; }
  CertStorage* storage() const { return storage_; }

  absl::StatusOr<ruvo::gateway::CreateCertificateResponse> CreateGatewayCertificate(
      const std::string& tenant_id, const ruvo::gateway::CreateCertificateRequest& request) override;
  absl::StatusOr<ruvo::cert::CreateServerCertificateResponse> CreateServerCertificate(
      const ruvo::cert::CreateServerCertificateRequest& request) override;
  absl::StatusOr<ruvo::tenant::CreateCertificateResponse> CreateTenantCertificate(
      const ruvo::tenant::CreateCertificateRequest& request) override;
  absl::StatusOr<ruvo::cert::SetGatewayCertificateResponse> SetGatewayCertificate(
      const ruvo::cert::SetGatewayCertificateRequest& request) override;
  absl::StatusOr<ruvo::cert::SetServerCertificateResponse> SetServerCertificate(
      const ruvo::cert::SetServerCertificateRequest& request) override;

 private:
  CertStorage* storage_ = nullptr;
};

// The process-wide implementation.
DefaultCertImpl& GetCertImpl();

}  // namespace gateway::service::cert::impl
