/*
 * Binds the file-based certificate store to the names in the cert section. Each getter and setter
 * joins its configured names with Dir through Path and hands them to the shared file read and
 * replace helpers. An empty key path marks the master CA, which has a certificate file and no key
 * file.
 */
#include "util/cert/cert_config.h"

#include "absl/strings/str_cat.h"

namespace util::cert {

std::string CertConfig::Path(std::string_view file) const { return CertPath(Dir, file); }

absl::Status CertConfig::CheckNamed(std::initializer_list<const std::string CertConfig::*> files) const {
  absl::Status status;
  // Fields are matched by member address, not by text, and visited in declaration order, so the
  // reported key is the first empty one in that order, whatever order `files` lists them in; the
  // status.ok() test keeps a later match from overwriting it.
  VisitConfigFields(*this, [&](const char*, const char* key, const std::string& name) {
    for (const std::string CertConfig::*file : files) {
      if (status.ok() && &(this->*file) == &name && name.empty()) {
        status = absl::FailedPreconditionError(
            absl::StrCat("No file is named by cert.", key, " in the config file"));
      }
    }
  });
  return status;
}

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
