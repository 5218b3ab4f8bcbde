#pragma once

// The certificate store: the CA, server, master CA and gateway pairs. The
// file-based store is CertConfig (cert_config.h), the `cert` section of the
// configuration itself.

#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "util/cert/file.h"

namespace util::cert {

class CertStorage {
 public:
  virtual ~CertStorage() = default;

  // Each reader returns the stored bytes unparsed; errors as GetCertificate.
  virtual absl::StatusOr<CertKeyBytes> GetCA() const = 0;
  virtual absl::StatusOr<CertKeyBytes> GetGatewayCertificate() const = 0;
  virtual absl::StatusOr<std::string> GetMasterCA() const = 0;
  virtual absl::StatusOr<CertKeyBytes> GetServerCertificate() const = 0;

  // Each writer stores the texts unparsed, the certificate and its key as one
  // unit; errors as SetCertificate.
  virtual absl::Status SetCA(std::string_view cert, std::string_view key) const = 0;
  virtual absl::Status SetGatewayCertificate(std::string_view cert, std::string_view key) const = 0;
  virtual absl::Status SetMasterCA(std::string_view cert) const = 0;
  virtual absl::Status SetServerCertificate(std::string_view cert, std::string_view key) const = 0;
};

}  // namespace util::cert
