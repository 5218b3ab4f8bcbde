#include "util/cert/cert_config.h"

namespace util::cert {

std::string CertConfig::Path(std::string_view file) const { return CertPath(Dir, file); }

absl::StatusOr<CertKeyBytes> CertConfig::GetCA() const { return GetCertificate(Path(CACert), Path(CAKey)); }

absl::StatusOr<CertKeyBytes> CertConfig::GetGatewayCertificate() const {
  return GetCertificate(Path(GatewayCert), Path(GatewayKey));
}

absl::StatusOr<std::string> CertConfig::GetMasterCA() const {
  absl::StatusOr<CertKeyBytes> read = GetCertificate(Path(MasterCACert), "");
  if (!read.ok()) {
    return read.status();
  }
  return std::move(read->cert);
}

absl::StatusOr<CertKeyBytes> CertConfig::GetServerCertificate() const {
  return GetCertificate(Path(ServerCert), Path(ServerKey));
}

absl::Status CertConfig::SetCA(std::string_view cert, std::string_view key) const {
  return SetCertificate(cert, Path(CACert), key, Path(CAKey));
}

absl::Status CertConfig::SetGatewayCertificate(std::string_view cert, std::string_view key) const {
  return SetCertificate(cert, Path(GatewayCert), key, Path(GatewayKey));
}

absl::Status CertConfig::SetMasterCA(std::string_view cert) const {
  return SetCertificate(cert, Path(MasterCACert), "", "");
}

absl::Status CertConfig::SetServerCertificate(std::string_view cert, std::string_view key) const {
  return SetCertificate(cert, Path(ServerCert), key, Path(ServerKey));
}

}  // namespace util::cert
