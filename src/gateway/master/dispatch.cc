/*
 * Maps each command from the master to the row that runs it and shapes its answer. The Dispatcher
 * keys its table by the full name of each row's request type, keeping only rows present in the
 * given implementations and the first of any duplicate names. It gives each entry a method index
 * and a small-answer flag for the command gate. Handle answers channel setup itself, runs a
 * wrapped command through its row, and answers unknown request kinds and unknown types with an
 * error naming what was sent. CheckTable compares the rows with the methods of the named services
 * and reports every mismatch in one error.
 */
#include "gateway/master/dispatch.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gateway/master/response.h"
#include "gateway/master/row.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/text_format.h"
#include "util/conv/utf8.h"
#include "gateway/err/multi.h"
#include "util/log/log.h"
#include "util/mem/calls.h"

namespace gateway::master {

namespace {

namespace gpb = ::google::protobuf;

// How much of an unknown request the not-supported answer quotes: enough to
// tell what was sent, never the whole of a large upload.
constexpr size_t kMaxQuotedRequest = 4096;

// Printed on one line, with long string fields cut by the printer, then the whole text passed
// through CutForText, since many short fields can still add up to a long text.
std::string RequestText(const ruvo::master::CommandRequest& request) {
  gpb::TextFormat::Printer printer;
  printer.SetSingleLineMode(true);
  // Long fields are cut while printing, so a large request is never printed
  // whole only to be cut afterwards.
  printer.SetTruncateStringFieldLongerThan(kMaxQuotedRequest);
  std::string text;
  printer.PrintToString(request, &text);
  // Single-line mode leaves a space after the last field; it is dropped here.
  if (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return util::conv::CutForText(text, kMaxQuotedRequest);
}

}  // namespace

// Fills the caller's `out`, which already carries the ids. On success it holds the row's response
// message; otherwise it holds an error with code 13 and the row's error text. A Multi call whose
// status lists per-device errors answers with those entries, and one whose status lists none falls
// back to the plain error.
ruvo::master::CommandResponse Finish(ruvo::master::CommandResponse out, const absl::Status& status,
                                     const gpb::Message* response, bool multi, const char* error_text) {
  if (status.ok()) {
    *out.mutable_response() = GetResponse(response);
    return out;
  }
  const std::string cause = StatusText(status);
  if (multi) {
    gateway::err::ErrorResponses entries = gateway::err::GetAllDeviceErrors(status);
    if (!entries.empty()) {
      *out.mutable_response() = GetErrorResponseMulti(13, error_text, cause, entries);
      return out;
    }
  }
  *out.mutable_response() = GetErrorResponse(13, error_text, cause);
  return out;
}

namespace {

// `open` holds only the types on the current path, each erased once its fields pass. So a type
// reached twice through separate fields is accepted, while one that contains itself, directly or
// through other types, is not small. Any repeated or bytes field at any depth makes the type not
// small; strings and scalars are allowed.
bool SmallMessage(const gpb::Descriptor& type, absl::flat_hash_set<const gpb::Descriptor*>& open) {
  if (!open.insert(&type).second) {
    return false;  // a message that holds itself can nest without end
  }
  for (int i = 0; i < type.field_count(); ++i) {
    const gpb::FieldDescriptor& field = *type.field(i);
    if (field.is_repeated() || field.type() == gpb::FieldDescriptor::TYPE_BYTES) {
      return false;
    }
    if (field.message_type() != nullptr && !SmallMessage(*field.message_type(), open)) {
      return false;
    }
  }
  open.erase(&type);
  return true;
}

}  // namespace

bool SmallMessage(const gpb::Descriptor& type) {
  absl::flat_hash_set<const gpb::Descriptor*> open;
  return SmallMessage(type, open);
}

Dispatcher::Dispatcher(absl::Span<const Row> rows, const Impls& impls) : impls_(impls) {
  for (const Row& row : rows) {
    // A row whose implementation is absent gets no entry, so its commands are answered as
    // unsupported. Of two rows with the same request name, the first wins.
    if (row.present(impls) && !table_.contains(row.request()->full_name())) {
      // Indexes are given in table order from 0. Multi rows are never small, whatever their
      // response type.
      const CommandKind kind{static_cast<uint32_t>(table_.size()), !row.multi && SmallMessage(*row.response())};
      table_.emplace(row.request()->full_name(), Entry{&row, kind});
    }
  }
}

const Dispatcher::Entry* Dispatcher::Find(const ruvo::master::CommandRequest& request) const {
  // Only wrapped commands carry a type URL to look up, so INIT_CHAN and unknown kinds find no
  // entry.
  if (request.requesttype() != ruvo::master::CommandRequest::CMD_WRAPPER) {
    return nullptr;
  }
  const std::string_view key = RequestKey(request.request().type_url());
  auto it = table_.find(absl::string_view(key.data(), key.size()));
  return it == table_.end() ? nullptr : &it->second;
}

CommandKind Dispatcher::Kind(const ruvo::master::CommandRequest& request) const {
  const Entry* entry = Find(request);
  // A command without an entry, whether not a wrapper or of an unknown type, is classed as small
  // under the index one past the table's last.
  return entry != nullptr ? entry->kind : CommandKind{static_cast<uint32_t>(table_.size()), true};
}

ruvo::master::CommandResponse Dispatcher::Handle(ChannelHost* session, ruvo::master::CommandRequest& request,
                                                 util::mem::Charge* charge) const {
  // A command from the master is an API call like any other: while it runs
  // the gateway is not idle, and its memory is not handed back under it.
  util::mem::CallScope in_flight;
  switch (request.requesttype()) {
    case ruvo::master::CommandRequest::INIT_CHAN: {
      ruvo::master::CommandResponse out;
      // Channel setup is answered here with the session id and the request's id, and with no
      // response message.
      out.set_sessionid(SessionID());
      out.set_requestid(request.requestid());
      return out;
    }
    case ruvo::master::CommandRequest::CMD_WRAPPER: {
      // The type URL is passed through CutForText before it is logged.
      util::log::WithField("reqURL", util::conv::CutForText(request.request().type_url()))
          .Tracef("Handle wrapper command");
      if (const Entry* entry = Find(request); entry != nullptr) {
        // The row gets the implementations, the session and the charge counting the request, and
        // it uses its own error text for failures.
        return entry->row->run(CommandContext{&impls_, session, charge}, request, entry->row->error_text);
      }
      return Unsupported(request);
    }
    default: {
      // Neither kind: answered, so that a master waiting for every request
      // number is not left waiting.
      ruvo::master::CommandResponse out;
      out.set_sessionid(SessionID());
      out.set_requestid(request.requestid());
      *out.mutable_response() =
          GetErrorResponse(3, "Unknown request type", absl::StrCat(static_cast<int>(request.requesttype())));
      return out;
    }
  }
}

ruvo::master::CommandResponse Dispatcher::Unsupported(const ruvo::master::CommandRequest& request) const {
  ruvo::master::CommandResponse out;
  out.set_sessionid(SessionID());
  out.set_requestid(request.requestid());
  *out.mutable_response() = GetErrorResponse(3, "", absl::StrCat("Command is not supported: ", RequestText(request)));
  return out;
}

// Collects every fault before returning, sorted so that the message is the same whatever the hash
// order.
absl::Status CheckTable(absl::Span<const Row> rows, const std::vector<std::string>& services, size_t expected_rows) {
  std::vector<std::string> faults;
  absl::flat_hash_map<std::string, const Row*> keys;
  for (const Row& row : rows) {
    const std::string& key = row.request()->full_name();
    if (!keys.emplace(key, &row).second) {
      faults.push_back(absl::StrCat(key, ": more than one entry"));
    }
  }
  absl::flat_hash_set<std::string_view> without(MethodsWithoutEntry().begin(), MethodsWithoutEntry().end());
  absl::flat_hash_set<std::string> methods;  // request names of the served methods
  for (const std::string& name : services) {
    const gpb::ServiceDescriptor* service = gpb::DescriptorPool::generated_pool()->FindServiceByName(name);
    if (service == nullptr) {
      faults.push_back(absl::StrCat(name, ": no such service"));
      continue;
    }
    for (int i = 0; i < service->method_count(); ++i) {
      const gpb::MethodDescriptor* method = service->method(i);
      const std::string path = absl::StrCat(name, "/", method->name());
      const std::string& key = method->input_type()->full_name();
      methods.insert(key);
      const bool listed = without.contains(path) || without.contains(absl::StrCat(name, "/*"));
      auto row = keys.find(key);
      if (row == keys.end()) {
        if (!listed && !method->server_streaming()) {
          faults.push_back(absl::StrCat(path, ": no entry"));
        }
        continue;
      }
      if (listed) {
        faults.push_back(absl::StrCat(path, ": an entry, but listed as having none"));
      }
      // The row's multi flag must match whether the method's name ends in "Multi": a method named
      // FooMulti needs a row with multi set, and any other method needs a row without it.
      if (row->second->multi != absl::EndsWith(method->name(), "Multi")) {
        faults.push_back(absl::StrCat(path, ": the entry's Multi flag is ", row->second->multi ? "set" : "not set"));
      }
    }
  }
  // Rows whose request type belongs to no method of the named services are reported too.
  for (const auto& [key, row] : keys) {
    if (!methods.contains(key)) {
      faults.push_back(absl::StrCat(key, ": not the request of a served method"));
    }
  }
  // An expected count of 0 skips this check.
  if (expected_rows != 0 && rows.size() != expected_rows) {
    faults.push_back(absl::StrCat(rows.size(), " entries instead of ", expected_rows));
  }
  if (faults.empty()) {
    return absl::OkStatus();
  }
  std::sort(faults.begin(), faults.end());
  return absl::InternalError(absl::StrCat("Invalid master dispatch table: ", absl::StrJoin(faults, "; ")));
}

}  // namespace gateway::master
