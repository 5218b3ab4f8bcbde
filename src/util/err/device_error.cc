/*
 * Renders a DeviceError in the plain or field-named form, using only the error's message and not
 * its code.
 */
#include "util/err/device_error.h"

#include "absl/strings/str_cat.h"

namespace util::err {

std::string FormatValue(const DeviceError& e, bool plus) {
  return plus ? absl::StrCat("{DeviceID:", e.DeviceID, " Error:", e.Error.message(), "}")
              : absl::StrCat("{", e.DeviceID, " ", e.Error.message(), "}");
}

}  // namespace util::err
