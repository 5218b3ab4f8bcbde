/*
 * File-system helpers over POSIX calls, each failure turned into an OsError status. ReadWholeFile
 * reads until end of file, and MakeDirs creates a directory together with every missing parent.
 */
#include "util/fs/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/err/os_error.h"

namespace util::fs {

absl::StatusOr<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return util::err::OsError("open", path, errno);
  }
  std::string data;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      // errno is saved first because close may overwrite it.
      const int saved = errno;
      ::close(fd);
      return util::err::OsError("read", path, saved);
    }
    if (n == 0) {
      break;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

absl::Status MakeDirs(const std::string& dir, mode_t mode) {
  if (dir.empty()) {
    return absl::OkStatus();
  }
  // Each prefix that ends before a '/' is created in turn, then the whole path: "a/b/c" tries "a",
  // "a/b", "a/b/c". Starting at 1 skips the root of an absolute path.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') {
      continue;
    }
    const std::string part = dir.substr(0, pos);
    // EEXIST is accepted even when the existing entry is not a directory. The final stat catches
    // that case.
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      return util::err::OsError("mkdir", part, errno);
    }
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // This is reported as ENOTDIR whether stat failed or found a non-directory.
    return util::err::OsError("mkdir", dir, ENOTDIR);
  }
  return absl::OkStatus();
}

}  // namespace util::fs
