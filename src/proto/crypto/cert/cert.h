#pragma once

// Certificate files that the device link reads once when the device server
// starts: the root-CA image sent to devices by the set-root-CA command.

#include <string>

namespace proto::crypto::cert {

// Reads the CA certificate, the server certificate and the server key of the
// device-side certificate directory. A file that cannot be read leaves its
// image empty and is logged; never fails.
void InitCert();

// A copy of the root-CA image (empty until InitCert, or when the file could
// not be read).
std::string GetRootCA();

}  // namespace proto::crypto::cert
