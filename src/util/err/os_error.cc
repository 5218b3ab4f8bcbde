/*
 * Turns an errno value into a status whose text reads "op path: text" and whose code follows the
 * errno, so callers can test by code for a missing file or denied access.
 */
#include "util/err/os_error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "absl/strings/str_cat.h"
#include "util/err/error.h"

namespace util::err {

std::string ErrnoText(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static text instead of filling `buf`.
  std::string text = strerror_r(errnum, buf, sizeof(buf));
  // For example, "No such file or directory" becomes "no such file or directory".
  if (!text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

absl::Status OsError(std::string_view op, std::string_view path, int errnum) {
  absl::Status error = Error(absl::StrCat(absl::string_view(op.data(), op.size()), " ",
                                          absl::string_view(path.data(), path.size()), ": ", ErrnoText(errnum)));
  // WithCode keeps the text. Any other errno stays kUnknown, as set by Error.
  switch (errnum) {
    case ENOENT:
      return WithCode(error, absl::StatusCode::kNotFound);
    case EACCES:
    case EPERM:
      return WithCode(error, absl::StatusCode::kPermissionDenied);
    default:
      return error;
  }
}

}  // namespace util::err
