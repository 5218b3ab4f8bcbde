#pragma once

#include <string_view>

#include "absl/status/status.h"

namespace util::cert {

// Where the two texts were read from, for error texts; empty: not named.
struct PairSources {
  std::string_view cert;
  std::string_view key;
};

// Checks that `cert_pem` holds a certificate (its first "CERTIFICATE" PEM
// block) and `key_pem` an unencrypted private key (its first PEM key block)
// and that the key belongs to the certificate. Errors (code kInvalidArgument)
// name what is wrong, and the file it is in when `files` names it ("Cannot
// parse the private key in /etc/gw/cert/server_key.pem"); they never contain
// key material.
absl::Status VerifyKeyPair(std::string_view cert_pem, std::string_view key_pem, PairSources files = {});

}  // namespace util::cert
