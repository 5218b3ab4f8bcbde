#pragma once

// The per-device error report of calls that act on many devices at once.
//
// A failed Multi call is an absl::Status with code 13 and the text
// "<n> successes, <m> failures" that carries every per-device entry as a
// payload holding an encoded ruvo.err.MultiErrorResponse. The gRPC wrapper
// turns that payload into the status detail of the call (the
// grpc-status-details-bin trailer); the master link reads the same entries
// back into the deviceErrors of its ErrorResponse.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "google/protobuf/repeated_field.h"
#include "orvelin/service/err/err.pb.h"
#include "util/err/device_error.h"

namespace gateway::err {

using util::err::DeviceError;

using ErrorResponses = google::protobuf::RepeatedPtrField<ruvo::err::ErrorResponse>;

// Payload key of the entries of a failed Multi call; the gRPC layer sends them
// to the client as the status detail.
inline constexpr char kMultiErrorPayloadUrl[] = "type.googleapis.com/ruvo.err.MultiErrorResponse";
// Payload key of every entry of a failed Multi call whose client-visible
// detail was cut to the bound (see SetMaxErrorDetails); only callers inside
// the gateway (the master link) see them.
inline constexpr char kAllErrorsPayloadUrl[] = "gateway.internal/ruvo.err.MultiErrorResponse.all";
// Payload key of the not-found entries of a Multi call that reached no device
// at all: only callers inside the gateway see them, a gRPC client gets the
// bare status.
inline constexpr char kNotFoundPayloadUrl[] = "gateway.internal/ruvo.err.MultiErrorResponse";

// One entry {id, 5, "Not found"} per ID, in list order.
ErrorResponses GetNotFoundErrors(const std::vector<uint32_t>& device_ids);

// Appends one entry {DeviceID, 13, text of Error} per DeviceError, in order,
// and returns the extended list.
ErrorResponses GetDeviceErrors(ErrorResponses entries, const std::vector<DeviceError>& errors);

// The default bound of a Multi status's detail: with it, the whole status
// trailer stays below the 8 KiB of response metadata that common gRPC
// clients accept by default.
inline constexpr size_t kDefaultMaxErrorDetails = 5000;

// Sets the bound, in bytes of the serialized MultiErrorResponse, of the
// detail every later failed Multi call carries for its client
// (rpc_server.max_error_details); 0 means no bound. Any thread.
void SetMaxErrorDetails(size_t bytes);
size_t GetMaxErrorDetails();

// OK when `entries` is empty; otherwise status 13 "%d successes, %d failures"
// (requested - entries, entries) carrying `entries` as its MultiErrorResponse.
// When the serialized entries exceed the bound, the detail carries the first
// entries that fit, in order, the text ends " (first <n> listed)", every
// entry stays available to GetAllDeviceErrors, and the status text with the
// first ten entries and the count of the others is logged at error level.
absl::Status MakeMultiError(int requested, const ErrorResponses& entries);

// The failure of a Multi call that found none of its devices connected:
// status 5 "No device found", the not-found entries kept for callers inside
// the gateway.
absl::Status MakeNoDeviceError(const ErrorResponses& entries);

// The MultiErrorResponse that `status` carries for the client, if any.
std::optional<ruvo::err::MultiErrorResponse> GetMultiErrorResponse(const absl::Status& status);

// Every per-device entry a failed Multi call carries, client-visible or not
// (what the master link reports); empty when there is none.
ErrorResponses GetAllDeviceErrors(const absl::Status& status);

// The text of `status` for a caller that receives every entry (the master
// link): without the " (first <n> listed)" that a cut detail adds.
std::string WholeText(const absl::Status& status);

}  // namespace gateway::err
