#pragma once

// Errors of file operations in the form "open logs/sdk: no such file or
// directory": the operation, the path and the system's text in lower case.

#include <string>
#include <string_view>

#include "absl/status/status.h"

namespace util::err {

// The system's text for `errnum`, first letter in lower case.
std::string ErrnoText(int errnum);

// An error "op path: text", with code NotFound for ENOENT, PermissionDenied
// for EACCES and EPERM, Unknown otherwise.
absl::Status OsError(std::string_view op, std::string_view path, int errnum);

}  // namespace util::err
