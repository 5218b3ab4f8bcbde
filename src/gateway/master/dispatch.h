#pragma once

// The master's commands to the gateway, routed.
//
// A command is either a channel set-up (INIT_CHAN), answered with the
// session and request numbers alone, or a wrapped API request (CMD_WRAPPER),
// answered by the table entry whose key is the full name of the packed
// request message (the text of its type URL after the last "/"). The table is
// data: one Row per entry (rows.cc), each calling the same service
// implementation object that the gRPC API calls. A key without an entry is
// answered with {3, ": Command is not supported: <the request as text>"}.
//
// Handle runs on the master link's command workers, any number at once; the
// table is built before the first session and only read afterwards.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/types/span.h"
#include "gateway/master/command_gate.h"
#include "orvelin/service/master/master.pb.h"
#include "util/mem/ledger.h"

namespace google::protobuf {
class Descriptor;
}  // namespace google::protobuf

namespace gateway::master {

struct Impls;
class ChannelHost;

// What one command runs with: the implementations, the session that
// received it (the status and log channels open on that session's
// connection; null when there is none), and the charge of what its request
// takes as read (command_gate.h; null when not counted), which the entry
// hands back once the request is unpacked, charging what the unpacked
// request and its payloads then take to the same ledger.
struct CommandContext {
  const Impls* impls = nullptr;
  ChannelHost* session = nullptr;
  util::mem::Charge* request = nullptr;
};

// One entry of the dispatch table.
struct Row {
  using Run = ruvo::master::CommandResponse (*)(const CommandContext& ctx, ruvo::master::CommandRequest& request,
                                                const char* error_text);
  // The request message; its full name is the dispatch key.
  const google::protobuf::Descriptor* (*request)();
  // The response message the implementation gives.
  const google::protobuf::Descriptor* (*response)();
  // Whether the envelope's deviceIDs replace the request's own list.
  bool multi;
  // The context of the entry's failure texts ("Cannot reboot").
  const char* error_text;
  Run run;
  // Whether the implementation the entry calls is among `impls`.
  bool (*present)(const Impls& impls);
};

// Every entry (rows.cc).
absl::Span<const Row> Rows();

// The methods of the served services that have no entry, as
// "<package>.<Service>/<Method>"; "<package>.<Service>/*" stands for every
// method of a service.
absl::Span<const std::string_view> MethodsWithoutEntry();

class Dispatcher {
 public:
  // The table of `rows` whose implementation is among `impls` (a later row
  // with the key of an earlier one is ignored; CheckTable refuses that).
  Dispatcher(absl::Span<const Row> rows, const Impls& impls);

  // The answer to one command. `request` may be changed (a wrapped request's
  // packed bytes are released once unpacked); `charge`, when given, counts
  // what it takes as read (CommandContext).
  ruvo::master::CommandResponse Handle(ChannelHost* session, ruvo::master::CommandRequest& request,
                                       util::mem::Charge* charge = nullptr) const;

  size_t size() const { return table_.size(); }
  bool Has(std::string_view key) const { return table_.contains(absl::string_view(key.data(), key.size())); }

  // What the command gate (command_gate.h) knows of `request` before it
  // runs: the entry it reaches (below Methods(); every command without an
  // entry counts as the last), and whether its answer is small by its type
  // (SmallMessage of the entry's response, not a Multi call). A command
  // without an entry is answered small.
  CommandKind Kind(const ruvo::master::CommandRequest& request) const;
  size_t Methods() const { return table_.size() + 1; }

 private:
  struct Entry {
    const Row* row = nullptr;
    CommandKind kind;
  };

  ruvo::master::CommandResponse Unsupported(const ruvo::master::CommandRequest& request) const;
  const Entry* Find(const ruvo::master::CommandRequest& request) const;

  const Impls& impls_;
  absl::flat_hash_map<std::string, Entry> table_;
};

// Whether every message of `type` is small: it holds, at any depth, no
// repeated field, no map and no bytes (text fields count as small: the
// device fields they come from are narrow).
bool SmallMessage(const google::protobuf::Descriptor& type);

// Checks `rows` against the methods of `services` (full service names): every
// method that is not server-streaming has an entry or a place on
// MethodsWithoutEntry (server-streaming methods may have one); every entry
// is a method of one of them, its Multi flag says whether the method's name
// ends in "Multi", and no key appears twice. `expected_rows`, when not 0, is
// the number of entries there must be. The error lists every fault.
absl::Status CheckTable(absl::Span<const Row> rows, const std::vector<std::string>& services, size_t expected_rows);

}  // namespace gateway::master
