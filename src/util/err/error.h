#pragma once

// One error type end to end: absl::Status. A plain gateway error (no status
// code chosen yet) carries absl::StatusCode::kUnknown, which is also what the
// gRPC layer reports for an error that is not a status. Context is added in
// the "context: cause" form; the resulting text reaches API clients unchanged.

#include <string>
#include <string_view>

#include "absl/status/status.h"

namespace util::err {

// A plain error with the given text (never used as a format).
absl::Status Error(std::string_view text);

// Wraps `cause` with `context`: the text becomes "context: cause", the code
// and payloads of `cause` are kept. An OK cause stays OK.
absl::Status Wrap(const absl::Status& cause, std::string_view context);

// Replaces the code of `status`, keeping its text and payloads.
absl::Status WithCode(const absl::Status& status, absl::StatusCode code);
// `status` with code Internal (13), its text and payloads kept.
absl::Status AsInternal(const absl::Status& status);

// The text of an error as a user sees it: its message alone.
inline std::string Text(const absl::Status& status) { return std::string(status.message()); }

}  // namespace util::err
