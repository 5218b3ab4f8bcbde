#pragma once

#include <string_view>

#include "absl/status/status.h"

namespace util::cert {

// Checks that `cert_pem` holds a certificate (its first "CERTIFICATE" PEM
// block) and `key_pem` an unencrypted private key (its first PEM key block)
// and that the key belongs to the certificate. Errors (code kInvalidArgument)
// name what is wrong; they never contain key material.
absl::Status VerifyKeyPair(std::string_view cert_pem, std::string_view key_pem);

}  // namespace util::cert
