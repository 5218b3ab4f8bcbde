/*
 * Builds and reads the errors of operations over several devices. Per-device entries are collected
 * into ErrorResponses, serialized as a MultiErrorResponse and attached as a payload to an Internal
 * or NotFound status, each under its own URL. GetMultiErrorResponse and GetAllDeviceErrors parse
 * those payloads back out.
 */
#include "util/err/multi.h"

#include <utility>

#include "absl/strings/cord.h"
#include "absl/strings/str_format.h"

namespace util::err {

namespace {

absl::Cord Encode(const ErrorResponses& entries) {
  ruvo::err::MultiErrorResponse detail;
  *detail.mutable_deviceerrors() = entries;
  return absl::Cord(detail.SerializeAsString());
}

std::optional<ruvo::err::MultiErrorResponse> Decode(const absl::Status& status,
                                                    const char* url) {
  absl::optional<absl::Cord> payload = status.GetPayload(url);
  if (!payload) {
    return std::nullopt;
  }
  ruvo::err::MultiErrorResponse detail;
  // A payload that fails to parse is treated the same as an absent one.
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

}  // namespace

ErrorResponses GetNotFoundErrors(const std::vector<uint32_t>& device_ids) {
  ErrorResponses entries;
  entries.Reserve(static_cast<int>(device_ids.size()));
  for (uint32_t id : device_ids) {
    *entries.Add() = Entry(id, static_cast<int32_t>(absl::StatusCode::kNotFound), "Not found");
  }
  return entries;
}

ErrorResponses GetDeviceErrors(ErrorResponses entries, const std::vector<DeviceError>& errors) {
  // Each device error is appended after the entries passed in, with code Internal and the error's
  // message text.
  for (const DeviceError& e : errors) {
    *entries.Add() = Entry(e.DeviceID, static_cast<int32_t>(absl::StatusCode::kInternal),
                           std::string(e.Error.message()));
  }
  return entries;
}

absl::Status MakeMultiError(int requested, const ErrorResponses& entries) {
  // No entries means success. Otherwise, for example, requested 5 with 2 entries gives "3
  // successes, 2 failures".
  if (entries.empty()) {
    return absl::OkStatus();
  }
  const int failures = entries.size();
  absl::Status status(absl::StatusCode::kInternal,
                      absl::StrFormat("%d successes, %d failures", requested - failures, failures));
  status.SetPayload(kMultiErrorPayloadUrl, Encode(entries));
  return status;
}

absl::Status MakeNoDeviceError(const ErrorResponses& entries) {
  absl::Status status(absl::StatusCode::kNotFound, "No device found");
  // The NotFound status is returned even with no entries, just without a payload.
  if (!entries.empty()) {
    status.SetPayload(kNotFoundPayloadUrl, Encode(entries));
  }
  return status;
}

std::optional<ruvo::err::MultiErrorResponse> GetMultiErrorResponse(const absl::Status& status) {
  return Decode(status, kMultiErrorPayloadUrl);
}

ErrorResponses GetAllDeviceErrors(const absl::Status& status) {
  // The multi-error payload is checked first, so a status carrying both payloads yields only the
  // multi-error entries.
  for (const char* url : {kMultiErrorPayloadUrl, kNotFoundPayloadUrl}) {
    if (auto detail = Decode(status, url)) {
      return std::move(*detail->mutable_deviceerrors());
    }
  }
  return {};
}

}  // namespace util::err
