/*
 * Builds and rewrites absl::Status values. Error makes a kUnknown status, Wrap prefixes context,
 * and WithCode swaps the code; both rewriting helpers copy every payload across, because a newly
 * built Status starts with none.
 */
#include "util/err/error.h"

#include "absl/strings/cord.h"
#include "absl/strings/str_cat.h"

namespace util::err {

absl::Status Error(std::string_view text) {
  return absl::Status(absl::StatusCode::kUnknown, std::string(text));
}

namespace {
absl::Status CopyPayloads(const absl::Status& from, absl::Status to) {
  from.ForEachPayload([&to](absl::string_view url, const absl::Cord& payload) {
    to.SetPayload(url, payload);
  });
  return to;
}
}  // namespace

absl::Status Wrap(const absl::Status& cause, std::string_view context) {
  if (cause.ok()) {
    return cause;
  }
  return CopyPayloads(cause, absl::Status(cause.code(), absl::StrCat(std::string(context), ": ", cause.message())));
}

absl::Status WithCode(const absl::Status& status, absl::StatusCode code) {
  // The original is returned as it is when it is OK or already has that code, so an OK status
  // never gains an error code.
  if (status.ok() || status.code() == code) {
    return status;
  }
  return CopyPayloads(status, absl::Status(code, status.message()));
}

absl::Status AsInternal(const absl::Status& status) { return WithCode(status, absl::StatusCode::kInternal); }

}  // namespace util::err
