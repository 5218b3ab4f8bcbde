#pragma once

// The `cert` section of the configuration, which is also the file-based
// certificate store: every certificate and key file lives in `Dir` under the
// names below.

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/cert/storage.h"
#include "util/fmt/fields.h"

namespace util::cert {

struct CertConfig : public CertStorage {
  std::string Dir;           // "dir"
  std::string CACert;        // "ca_cert"
  std::string CAKey;         // "ca_key"
  std::string ServerCert;    // "server_cert"
  std::string ServerKey;     // "server_key"
  std::string MasterCACert;  // "master_ca_cert"
  std::string GatewayCert;   // "gateway_cert"
  std::string GatewayKey;    // "gateway_key"
  // Deployment keys (32 bytes each, owner-only files): the PIN-hash key and the
  // default communication key of the device cipher.
  std::string HashKey;       // "hash_key"
  std::string CommKey;       // "comm_key"

  void SetDefault() {
    Dir = "cert";
    CACert = "ca.crt";
    CAKey = "ca_key.pem";
    ServerCert = "server.crt";
    ServerKey = "server_key.pem";
    MasterCACert = "master_ca.crt";
    GatewayCert = "gateway.crt";
    GatewayKey = "gateway_key.pem";
    HashKey = "hash_key.bin";
    CommKey = "comm_key.bin";
  }

  // The path of `file` below `Dir` (see CertPath).
  std::string Path(std::string_view file) const;

  // FailedPrecondition "No file is named by cert.server_cert in the config
  // file" for the first of `files` that is empty: an empty name would make
  // the directory itself the file. OK when every one is named.
  absl::Status CheckNamed(std::initializer_list<const std::string CertConfig::*> files) const;

  // The store over the files above: CA CACert/CAKey, server
  // ServerCert/ServerKey, gateway GatewayCert/GatewayKey, master CA
  // MasterCACert alone. The directory is never created.
  absl::StatusOr<CertKeyBytes> GetCA() const override;
  absl::StatusOr<CertKeyBytes> GetGatewayCertificate() const override;
  absl::StatusOr<std::string> GetMasterCA() const override;
  absl::StatusOr<CertKeyBytes> GetServerCertificate() const override;
  absl::Status SetCA(std::string_view cert, std::string_view key) const override;
  absl::Status SetGatewayCertificate(std::string_view cert, std::string_view key) const override;
  absl::Status SetMasterCA(std::string_view cert) const override;
  absl::Status SetServerCertificate(std::string_view cert, std::string_view key) const override;
};

// Field list (%+v name, JSON key, member) for printing and decoding.
template <typename R, typename Fn>
  requires std::same_as<std::remove_const_t<R>, CertConfig>
void VisitConfigFields(R& c, Fn&& fn) {
  fn("Dir", "dir", c.Dir);
  fn("CACert", "ca_cert", c.CACert);
  fn("CAKey", "ca_key", c.CAKey);
  fn("ServerCert", "server_cert", c.ServerCert);
  fn("ServerKey", "server_key", c.ServerKey);
  fn("MasterCACert", "master_ca_cert", c.MasterCACert);
  fn("GatewayCert", "gateway_cert", c.GatewayCert);
  fn("GatewayKey", "gateway_key", c.GatewayKey);
  fn("HashKey", "hash_key", c.HashKey);
  fn("CommKey", "comm_key", c.CommKey);
}

inline std::string FormatValue(const CertConfig& c, bool plus) { return util::fmt::FormatFields(c, plus); }

}  // namespace util::cert
