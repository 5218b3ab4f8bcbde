#pragma once

// Certificate and key files: paths below the certificate directory, reading
// a pair, and replacing files so that readers never see a half-written file
// or a new certificate beside an old key.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace util::cert {

inline constexpr mode_t kCertFileMode = 0644;
inline constexpr mode_t kKeyFileMode = 0600;
// The certificate directory, when the console dialogue has to make it.
inline constexpr mode_t kCertDirMode = 0700;

// `dir` joined with `file` as one further path element, cleaned ("." and
// ".." resolved, doubled separators removed); a file name beginning with "/"
// still lies below `dir`. An empty `dir` leaves `file` alone.
std::string CertPath(std::string_view dir, std::string_view file);

// One file to replace: its whole new content, its permissions and the text
// that its failure is reported with ("Cannot set the certificate").
struct FileWrite {
  std::string path;
  std::string content;
  mode_t mode;
  std::string context;
};

// Replaces the files as one unit. Each is written whole to a temporary file
// in its own directory, created with exactly `mode` (the umask does not
// narrow or widen it), and only when every one is written are they renamed
// over their targets in order; when a rename fails, the targets already
// replaced get their previous content back (or are removed when they did not
// exist). Directories are never created. The error is the failing file's
// `context` with the cause ("open <path>: no such file or directory", coded
// as util/err/os_error.h codes it); it is not logged here.
absl::Status ReplaceFiles(const std::vector<FileWrite>& files);

// The certificate text to `cert_path` (0644) and, when `key_path` is not
// empty, the key text to `key_path` (0600), replaced as one unit. Errors
// ("Cannot set the certificate: ...", "Cannot set the key: ...") are logged.
absl::Status SetCertificate(std::string_view cert, const std::string& cert_path, std::string_view key,
                            const std::string& key_path);

// Certificate bytes and key bytes as read from their files.
struct CertKeyBytes {
  std::string cert;
  std::string key;
};

// Reads the certificate file and, when `key_path` is not empty, the key file
// (otherwise `key` stays empty and no key file is touched). Errors ("Cannot
// read the certificate: open <path>: no such file or directory", NotFound;
// "Cannot read the key: ...") are logged.
absl::StatusOr<CertKeyBytes> GetCertificate(const std::string& cert_path, const std::string& key_path);

}  // namespace util::cert
