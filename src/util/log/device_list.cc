/*
 * Logs one failure for a list of devices, with a separate line for each of at most kMaxDeviceLines
 * devices and one summary line for the rest.
 */
#include "util/log/device_list.h"

#include <algorithm>
#include <string>

#include "absl/strings/str_cat.h"

namespace util::log {

void LogDevices(Level level, const std::vector<uint32_t>& device_ids, std::string_view text,
                std::source_location loc) {
  // Checking the level first means nothing is formatted for a level that is switched off.
  if (device_ids.empty() || !Enabled(level)) {
    return;
  }
  const std::size_t lines = std::min(device_ids.size(), kMaxDeviceLines);
  for (std::size_t i = 0; i < lines; ++i) {
    internal::Write(level, WithDevID(device_ids[i]).fields(), text, loc);
  }
  // For example, 25 IDs give 10 device lines and then "<text>: 15 more devices".
  if (device_ids.size() > lines) {
    internal::Write(level, {}, absl::StrCat(absl::string_view(text.data(), text.size()), ": ",
                                            device_ids.size() - lines, " more devices"),
                    loc);
  }
}

}  // namespace util::log
