#pragma once

// Whole-file reads and directory creation with errors in the form
// "open /etc/gw/config.json: no such file or directory" (util/err/os_error.h).

#include <sys/types.h>

#include <string>

#include "absl/status/statusor.h"

namespace util::fs {

// The whole content of `path`.
absl::StatusOr<std::string> ReadWholeFile(const std::string& path);

// Creates `dir` and its missing parents with `mode` (narrowed by the umask).
// A `dir` that exists as a directory is left alone; one that exists as
// something else fails with "mkdir <dir>: not a directory".
absl::Status MakeDirs(const std::string& dir, mode_t mode);

}  // namespace util::fs
