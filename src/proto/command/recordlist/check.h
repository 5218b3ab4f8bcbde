#pragma once

// Checks of decoded records for RecordKind::check.

#include <cstddef>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "util/err/error.h"

namespace proto::command::recordlist {

// "<field> <count> > <limit>" when a count field exceeds the array it counts.
inline absl::Status CheckCount(const char* field, size_t count, size_t limit) {
  if (count <= limit) {
    return absl::OkStatus();
  }
  return util::err::Error(absl::StrCat(field, " ", count, " > ", limit));
}

}  // namespace proto::command::recordlist
