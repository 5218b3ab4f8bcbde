/*
 * Builds the answers on the master's command stream. Requests are unpacked from their Any by
 * checking the name after the type URL's last slash and parsing into the caller's message.
 * Responses have their string fields checked for valid UTF-8 and are packed with the gateway's
 * prefix. A failure on either side becomes a logged code 3 ErrorResponse. Shared state is the
 * session number in one atomic, plus a mutex-guarded per-type cache of which messages can hold
 * text.
 */
#include "gateway/master/response.h"

#include <atomic>
#include <mutex>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/reflection.h"
#include "util/conv/utf8.h"
#include "gateway/err/multi.h"
#include "util/log/log.h"

namespace gateway::master {

namespace {

namespace gpb = ::google::protobuf;

// Stays 0 until SetSessionID runs; the release store there pairs with the acquire load in
// SessionID.
std::atomic<uint32_t> g_session_id{0};

// A full message name: identifiers joined by single dots.
bool IsFullName(std::string_view name) {
  // Examples: "pkg.Msg_2" passes; "pkg..Msg" and "pkg.Msg." fail on an empty part, "pkg.2Msg" on a
  // leading digit, and "pkg.Msg-x" on the dash.
  if (name.empty()) {
    return false;
  }
  for (absl::string_view part : absl::StrSplit(absl::string_view(name.data(), name.size()), '.')) {
    if (part.empty() || absl::ascii_isdigit(static_cast<unsigned char>(part[0]))) {
      return false;
    }
    for (char c : part) {
      if (!absl::ascii_isalnum(static_cast<unsigned char>(c)) && c != '_') {
        return false;
      }
    }
  }
  return true;
}

// Whether messages of `type` can hold a string field, directly or below.
// Computed once per type; responses without text are not walked at all.
bool HoldsText(const gpb::Descriptor* type) {
  static std::mutex mu;
  // Allocated and never deleted, so the cache stays valid for the whole process; the lock is held
  // for one whole walk, and the walk's recursion stays inside Of, so the mutex is never taken
  // twice.
  static auto* known = new absl::flat_hash_map<const gpb::Descriptor*, bool>();
  std::lock_guard lock(mu);
  // Walks the type graph with a stack; a type met again while it is being
  // examined (a recursive message) counts as holding no text by itself.
  struct Walk {
    absl::flat_hash_map<const gpb::Descriptor*, bool>& known;
    bool Of(const gpb::Descriptor* t) {
      if (auto it = known.find(t); it != known.end()) {
        return it->second;
      }
      // Marking the type false before its fields are examined is what ends the recursion on a
      // cycle: for Node { Node child; string name; }, Of(Node) meets child, finds the provisional
      // false, goes on to name and caches true.
      known[t] = false;
      bool text = false;
      for (int i = 0; i < t->field_count() && !text; ++i) {
        const gpb::FieldDescriptor* f = t->field(i);
        // Only TYPE_STRING counts; bytes fields are never checked for UTF-8.
        if (f->type() == gpb::FieldDescriptor::TYPE_STRING) {
          text = true;
        } else if (f->cpp_type() == gpb::FieldDescriptor::CPPTYPE_MESSAGE) {
          text = Of(f->message_type());
        }
      }
      known[t] = text;
      return text;
    }
  };
  return Walk{*known}.Of(type);
}

// The full name of the first string field of `message` (or below) that is
// not valid UTF-8, or "" when there is none.
std::string InvalidTextField(const gpb::Message& message) {
  const gpb::Descriptor* type = message.GetDescriptor();
  // Every call, including the recursive one for each submessage, first asks the cached answer, so
  // branches that cannot hold text are never listed.
  if (!HoldsText(type)) {
    return "";
  }
  const gpb::Reflection* refl = message.GetReflection();
  std::vector<const gpb::FieldDescriptor*> fields;
  // ListFields gives only the fields that are set (present singular fields, non-empty repeated
  // ones), so unset strings are never checked; map fields appear as repeated messages and go
  // through the message branch.
  refl->ListFields(message, &fields);
  std::string scratch;
  for (const gpb::FieldDescriptor* f : fields) {
    if (f->type() == gpb::FieldDescriptor::TYPE_STRING) {
      const int n = f->is_repeated() ? refl->FieldSize(message, f) : 1;
      for (int i = 0; i < n; ++i) {
        // The returned reference may point into `scratch`, so each value is checked before the
        // next read can overwrite it.
        const std::string& value = f->is_repeated() ? refl->GetRepeatedStringReference(message, f, i, &scratch)
                                                    : refl->GetStringReference(message, f, &scratch);
        if (!util::conv::IsValidUTF8(value)) {
          // The name is that of the field in its own message type, e.g. "pkg.Inner.name", not a
          // path from the top-level message.
          return f->full_name();
        }
      }
    } else if (f->cpp_type() == gpb::FieldDescriptor::CPPTYPE_MESSAGE && HoldsText(f->message_type())) {
      const int n = f->is_repeated() ? refl->FieldSize(message, f) : 1;
      for (int i = 0; i < n; ++i) {
        const gpb::Message& sub =
            f->is_repeated() ? refl->GetRepeatedMessage(message, f, i) : refl->GetMessage(message, f);
        if (std::string bad = InvalidTextField(sub); !bad.empty()) {
          return bad;
        }
      }
    }
  }
  return "";
}

void Pack(const gpb::Message& message, gpb::Any* any) {
  // For example, an ErrorResponse is packed as "orvelin.sdk/ruvo.master.ErrorResponse"; the result
  // of SerializeToString is not checked.
  any->set_type_url(std::string(kTypeURLPrefix) + message.GetDescriptor()->full_name());
  message.SerializeToString(any->mutable_value());
}

}  // namespace

void SetSessionID(uint32_t id) { g_session_id.store(id, std::memory_order_release); }
uint32_t SessionID() { return g_session_id.load(std::memory_order_acquire); }

std::string_view CodeName(absl::StatusCode code) {
  switch (code) {
    case absl::StatusCode::kOk: return "OK";
    case absl::StatusCode::kCancelled: return "Canceled";
    case absl::StatusCode::kUnknown: return "Unknown";
    case absl::StatusCode::kInvalidArgument: return "InvalidArgument";
    case absl::StatusCode::kDeadlineExceeded: return "DeadlineExceeded";
    case absl::StatusCode::kNotFound: return "NotFound";
    case absl::StatusCode::kAlreadyExists: return "AlreadyExists";
    case absl::StatusCode::kPermissionDenied: return "PermissionDenied";
    case absl::StatusCode::kResourceExhausted: return "ResourceExhausted";
    case absl::StatusCode::kFailedPrecondition: return "FailedPrecondition";
    case absl::StatusCode::kAborted: return "Aborted";
    case absl::StatusCode::kOutOfRange: return "OutOfRange";
    case absl::StatusCode::kUnimplemented: return "Unimplemented";
    case absl::StatusCode::kInternal: return "Internal";
    case absl::StatusCode::kUnavailable: return "Unavailable";
    case absl::StatusCode::kDataLoss: return "DataLoss";
    case absl::StatusCode::kUnauthenticated: return "Unauthenticated";
    // Any value outside the listed codes is printed as "Unknown"; kCancelled is spelled
    // "Canceled".
    default: return "Unknown";
  }
}

std::string StatusText(const absl::Status& status) {
  return std::string("rpc error: code = ").append(CodeName(status.code())).append(" desc = ").append(
      gateway::err::WholeText(status));
}

std::string_view RequestKey(std::string_view type_url) {
  // For example, "x.y/pkg.Msg" gives "pkg.Msg" and "a/b/" gives "", which IsFullName then rejects;
  // the result views into `type_url` and must not outlive it.
  const size_t slash = type_url.rfind('/');
  return slash == std::string_view::npos ? type_url : type_url.substr(slash + 1);
}

gpb::Any GetResponse(const gpb::Message* message) {
  std::string cause;
  // A null message is caught first, then invalid text; only a message that passes both is packed.
  if (message == nullptr) {
    cause = "the response message is absent";
  } else if (std::string field = InvalidTextField(*message); !field.empty()) {
    cause = "string field " + field + " contains invalid UTF-8";
  } else {
    gpb::Any any;
    Pack(*message, &any);
    return any;
  }
  const std::string wrapped = "Cannot marshal the response: " + cause;
  // Logged here because GetErrorResponse itself logs nothing.
  util::log::ErrorLogger.Println(wrapped);
  return GetErrorResponse(3, "Invalid Response", wrapped);
}

gpb::Any GetErrorResponse(int32_t code, std::string_view context, std::string_view cause) {
  return GetErrorResponseMulti(code, context, cause, {});
}

gpb::Any GetErrorResponseMulti(int32_t code, std::string_view context, std::string_view cause,
                               const gpb::RepeatedPtrField<ruvo::err::ErrorResponse>& device_errors) {
  ruvo::master::ErrorResponse err;
  err.set_code(code);
  err.set_msg(std::string(context).append(": ").append(cause));
  *err.mutable_deviceerrors() = device_errors;
  gpb::Any any;
  Pack(err, &any);
  return any;
}

ruvo::master::CommandResponse GetCommandResponse(const ruvo::master::CommandRequest& request,
                                                gpb::Message* target) {
  ruvo::master::CommandResponse response;
  // Both numbers are set before any check, so a failure answer still carries them.
  response.set_sessionid(SessionID());
  response.set_requestid(request.requestid());
  std::string cause;
  // Read before the checks, so `target` must not be null even when the request is absent.
  const std::string_view want = target->GetDescriptor()->full_name();
  // A missing Any fails here; an Any with an empty type URL gives the name "" and fails as an
  // invalid type URL instead.
  if (!request.has_request()) {
    cause = "the command carries no request";
  } else {
    const std::string_view name = RequestKey(request.request().type_url());
    if (!IsFullName(name)) {
      cause = "invalid type URL \"" + util::conv::CutForText(request.request().type_url()) + "\"";
    } else if (name != want) {
      cause = "mismatched message type: got \"" + util::conv::CutForText(name) + "\", want \"" + std::string(want) +
              "\"";
    } else if (!target->ParseFromString(request.request().value())) {
      cause = "cannot parse invalid wire-format data for " + std::string(want);
    }
  }
  // On success the answer's response stays unset, which is how Forward in row.h tells that
  // unpacking worked.
  if (!cause.empty()) {
    util::log::ErrorLogger.Printf("Cannot unmarshal command request: %s", cause);
    *response.mutable_response() = GetErrorResponse(3, "Cannot unmarshall request", cause);
  }
  return response;
}

}  // namespace gateway::master
