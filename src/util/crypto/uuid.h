#pragma once

// Random (version 4) UUIDs in their 36-character lower-case text form.

#include <string>

#include "absl/status/statusor.h"

namespace util::crypto {

// A new UUID from the system's cryptographic random source, for example
// "3f2b8c1e-9d4a-4e7b-a1c2-5d6e7f809a1b"; an error when the source fails.
absl::StatusOr<std::string> NewUUID();

}  // namespace util::crypto
