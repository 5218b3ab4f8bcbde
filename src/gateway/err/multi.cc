/*
 * Builds and reads the per-device error reports of Multi calls, carried as serialized
 * MultiErrorResponse payloads on an absl::Status. GetNotFoundErrors and GetDeviceErrors build
 * entry lists, MakeMultiError and MakeNoDeviceError attach them under one of three payload keys,
 * and the readers decode them back by key. The only shared state is the byte bound of the
 * client-visible detail, an atomic that MakeMultiError reads once per call.
 */
#include "gateway/err/multi.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "absl/strings/cord.h"
#include "absl/strings/str_format.h"
#include "google/protobuf/io/coded_stream.h"
#include "util/conv/utf8.h"
#include "util/log/log.h"

namespace gateway::err {

namespace {

// Wraps the list in a MultiErrorResponse and serializes it into the bytes a payload holds.
absl::Cord Encode(const ErrorResponses& entries) {
  ruvo::err::MultiErrorResponse detail;
  *detail.mutable_deviceerrors() = entries;
  return absl::Cord(detail.SerializeAsString());
}

// Returns nullopt both when the status has no payload under `url` and when that payload does not
// parse, so a caller cannot tell the two apart.
std::optional<ruvo::err::MultiErrorResponse> Decode(const absl::Status& status,
                                                    const char* url) {
  absl::optional<absl::Cord> payload = status.GetPayload(url);
  if (!payload) {
    return std::nullopt;
  }
  ruvo::err::MultiErrorResponse detail;
  if (!detail.ParseFromString(std::string(*payload))) {
    return std::nullopt;
  }
  return detail;
}

ruvo::err::ErrorResponse Entry(uint32_t device_id, int32_t code, std::string msg) {
  ruvo::err::ErrorResponse entry;
  entry.set_deviceid(device_id);
  entry.set_code(code);
  entry.set_msg(std::move(msg));
  return entry;
}

// Relaxed order suffices: the bound guards no other data.
std::atomic<size_t> max_error_details{kDefaultMaxErrorDetails};

// How many leading entries serialize within `bound` bytes of a
// MultiErrorResponse (each is one length-delimited field: tag, length,
// entry).
int EntriesWithin(const ErrorResponses& entries, size_t bound) {
  size_t total = 0;
  int n = 0;
  for (const ruvo::err::ErrorResponse& e : entries) {
    const size_t size = e.ByteSizeLong();
    // Example: an entry of 40 bytes costs 1 + 1 + 40 = 42, so with the default bound of 5000, 119
    // entries total 4998 and the 120th would reach 5040; the loop stops there and counts 119.
    total += 1 + google::protobuf::io::CodedOutputStream::VarintSize64(size) + size;
    if (total > bound) {
      break;
    }
    ++n;
  }
  return n;
}

// The entries a log line shows of a list too long for the status detail.
constexpr int kMaxLoggedEntries = 10;

// The first kMaxLoggedEntries entries and how many more there are: a list
// may hold an entry for each of hundreds of thousands of IDs.
std::string DescribeFirst(const ErrorResponses& entries) {
  std::string out;
  const int shown = std::min(entries.size(), kMaxLoggedEntries);
  for (int i = 0; i < shown; ++i) {
    const ruvo::err::ErrorResponse& e = entries[i];
    absl::StrAppendFormat(&out, "%s{%d %d %s}", i > 0 ? " " : "", e.deviceid(), e.code(),
                          util::conv::CutForText(e.msg()));
  }
  if (entries.size() > shown) {
    // Entries past the first ten are only counted after an ellipsis, so 25 entries log ten of them
    // and "15 more".
    absl::StrAppendFormat(&out, " \u2026 %d more", entries.size() - shown);
  }
  return out;
}

}  // namespace

void SetMaxErrorDetails(size_t bytes) { max_error_details.store(bytes, std::memory_order_relaxed); }

size_t GetMaxErrorDetails() { return max_error_details.load(std::memory_order_relaxed); }

ErrorResponses GetNotFoundErrors(const std::vector<uint32_t>& device_ids) {
  ErrorResponses entries;
  entries.Reserve(static_cast<int>(device_ids.size()));
  for (uint32_t id : device_ids) {
    *entries.Add() = Entry(id, static_cast<int32_t>(absl::StatusCode::kNotFound), "Not found");
  }
  return entries;
}

ErrorResponses GetDeviceErrors(ErrorResponses entries, const std::vector<DeviceError>& errors) {
  for (const DeviceError& e : errors) {
    *entries.Add() = Entry(e.DeviceID, static_cast<int32_t>(absl::StatusCode::kInternal),
                           std::string(e.Error.message()));
  }
  return entries;
}

absl::Status MakeMultiError(int requested, const ErrorResponses& entries) {
  if (entries.empty()) {
    return absl::OkStatus();
  }
  const int failures = entries.size();
  std::string message = absl::StrFormat("%d successes, %d failures", requested - failures, failures);
  const size_t bound = GetMaxErrorDetails();
  ruvo::err::MultiErrorResponse all;
  *all.mutable_deviceerrors() = entries;
  // With a bound of 0, or a whole list within it, every entry goes into the client-visible payload
  // alone and no all-errors payload is set; WholeText relies on that absence.
  if (bound == 0 || all.ByteSizeLong() <= bound) {
    absl::Status status(absl::StatusCode::kInternal, message);
    status.SetPayload(kMultiErrorPayloadUrl, absl::Cord(all.SerializeAsString()));
    return status;
  }
  // When even the first entry exceeds the bound, zero entries are listed and the client detail is
  // an empty MultiErrorResponse.
  const int listed = EntriesWithin(entries, bound);
  util::log::ErrorLogger.Printf("%s: %s", message, DescribeFirst(entries));
  absl::StrAppendFormat(&message, " (first %d listed)", listed);
  absl::Status status(absl::StatusCode::kInternal, message);
  ErrorResponses first(entries.begin(), entries.begin() + listed);
  status.SetPayload(kMultiErrorPayloadUrl, Encode(first));
  status.SetPayload(kAllErrorsPayloadUrl, absl::Cord(all.SerializeAsString()));
  return status;
}

absl::Status MakeNoDeviceError(const ErrorResponses& entries) {
  absl::Status status(absl::StatusCode::kNotFound, "No device found");
  if (!entries.empty()) {
    status.SetPayload(kNotFoundPayloadUrl, Encode(entries));
  }
  return status;
}

std::optional<ruvo::err::MultiErrorResponse> GetMultiErrorResponse(const absl::Status& status) {
  return Decode(status, kMultiErrorPayloadUrl);
}

ErrorResponses GetAllDeviceErrors(const absl::Status& status) {
  // Prefers the full list of a cut detail, then the client-visible entries, then the not-found
  // entries; the first payload that decodes wins, so an unparseable one falls through to the next
  // key.
  for (const char* url : {kAllErrorsPayloadUrl, kMultiErrorPayloadUrl, kNotFoundPayloadUrl}) {
    if (auto detail = Decode(status, url)) {
      return std::move(*detail->mutable_deviceerrors());
    }
  }
  return {};
}

std::string WholeText(const absl::Status& status) {
  std::string text(status.message());
  // Only a cut status carries the all-errors payload, so only then is the suffix removed; rfind
  // finds the last " (first ", the one MakeMultiError appended.
  if (status.GetPayload(kAllErrorsPayloadUrl).has_value()) {
    if (const size_t at = text.rfind(" (first "); at != std::string::npos) {
      text.resize(at);
    }
  }
  return text;
}

}  // namespace gateway::err
