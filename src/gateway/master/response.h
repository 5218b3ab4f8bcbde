#pragma once

// The answers the gateway sends on the master's command stream.
//
// Everything the gateway packs for the master carries the type URL
// "orvelin.sdk/" + the message's full name. A failed command is answered with
// a packed ruvo.master.ErrorResponse whose msg is "<context>: <cause>" (the
// separator also when the context is empty). Code 3 comes only from the link
// itself (unknown request, a request that cannot be unpacked, a response that
// cannot be encoded); every failure of a service implementation is code 13,
// with the implementation's own status quoted in the text as
// "rpc error: code = <Name> desc = <message>".
//
// Every function here may run on any thread at once.

#include <cstdint>
#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "google/protobuf/any.pb.h"
#include "google/protobuf/message.h"
#include "google/protobuf/repeated_field.h"
#include "orvelin/service/err/err.pb.h"
#include "orvelin/service/master/master.pb.h"

namespace gateway::master {

inline constexpr std::string_view kTypeURLPrefix = "orvelin.sdk/";

// The number of the current master session: 0 until the first session, then
// the number of the latest one (kept while the link pauses). Written only by
// the link after Subscribe, read by every answer.
void SetSessionID(uint32_t id);
uint32_t SessionID();

// The canonical name of a status code as the master's clients print it
// ("NotFound", "InvalidArgument", "Internal", ...).
std::string_view CodeName(absl::StatusCode code);

// The text of a service implementation's failure as the master reads it:
// "rpc error: code = <CodeName> desc = <message>".
std::string StatusText(const absl::Status& status);

// The dispatch key of a packed request: the text of `type_url` after its last
// "/", or the whole text when it has none.
std::string_view RequestKey(std::string_view type_url);

// `message` packed with the gateway's type URL. A message that cannot be
// encoded (absent, or a string field that is not valid UTF-8) gives instead
// the ErrorResponse {3, "Invalid Response: Cannot marshal the response: <cause>"},
// logged at error level. `message` may be null.
google::protobuf::Any GetResponse(const google::protobuf::Message* message);

// An ErrorResponse {code, "<context>: <cause>"} packed; nothing is logged.
google::protobuf::Any GetErrorResponse(int32_t code, std::string_view context, std::string_view cause);
// The same with `device_errors` as its deviceErrors.
google::protobuf::Any GetErrorResponseMulti(
    int32_t code, std::string_view context, std::string_view cause,
    const google::protobuf::RepeatedPtrField<ruvo::err::ErrorResponse>& device_errors);

// Starts the answer to `request`: the current session number, its requestID
// and no response. Then unpacks request.request into `target`: the name after
// the last "/" of its type URL (any prefix, or none) must be a valid full
// message name equal to target's, and its value must decode; an empty value
// leaves every field at its default. When unpacking fails, the answer already
// carries {3, "Cannot unmarshall request: <cause>"} and the failure is logged
// at error level.
ruvo::master::CommandResponse GetCommandResponse(const ruvo::master::CommandRequest& request,
                                                google::protobuf::Message* target);

}  // namespace gateway::master
