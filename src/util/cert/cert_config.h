#pragma once

// The `cert` section of the configuration, which is also the file-based
// certificate store: every certificate and key file lives in `Dir` under the
// names below.

#include <string>

namespace util::cert {

struct CertConfig {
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
};

}  // namespace util::cert
