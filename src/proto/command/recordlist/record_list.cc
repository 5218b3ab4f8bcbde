/*
 * Runs the generic list commands on one device or on many. Small builders turn a ListKind into the
 * device command row for each form: read, add, delete, or delete-all. They also pack the add
 * arguments. Each operation then passes the row and arguments to packet::Execute or
 * packet::ExecuteMulti through the shared async handler. A read returns the raw joined payload;
 * decoding and per-record checks happen in the typed handler. That handler calls BadData and
 * LogCount on the result.
 */
#include "proto/command/recordlist/record_list.h"

#include "proto/socket/connection/connection.h"
#include "util/err/error.h"
#include "util/fmt/value.h"

namespace proto::command::recordlist {
namespace {

using packet::DeviceCommand;
using packet::ResponseKind;

// The read expects a data reply, and kind.read_failure is the error context the command layer
// wraps a failed read with.
DeviceCommand ReadRow(const ListKind& kind) {
  return {.command = kind.get, .code = 1, .error_context = kind.read_failure, .response = ResponseKind::kData};
}
// Add and delete rows set only the command; every other field of the row keeps its default, and
// the header values come from the arguments.
DeviceCommand AddRow(const ListKind& kind) { return {.command = kind.set}; }
DeviceCommand DeleteRow(const ListKind& kind) { return {.command = kind.del}; }
// Shares the delete code with DeleteRow and differs only by Code 1 and TotalNo 0.
DeviceCommand DeleteAllRow(const ListKind& kind) { return {.command = kind.del, .code = 1, .total_no = 0}; }

// Param1 carries the record count, and the payload holds the encoded records back to back.
CommandArgs AddArgs(uint32_t count, SharedBytes records) {
  CommandArgs args;
  args.param1 = count;
  args.payload = std::move(records);
  return args;
}

// Builds a request only to print its header, and only when the kind names a label; a null label
// skips the build entirely.
void LogHeader(const ConnPtr& conn, uint32_t device_id, const char* label, const DeviceCommand& row,
               const CommandArgs& args) {
  if (label != nullptr) {
    conn->Log().Debugf("%s: %s", label, util::fmt::PlusV(packet::MakeRequest(device_id, row, args).Header));
  }
}

}  // namespace

absl::StatusOr<std::vector<uint8_t>> RecordLists::ReadPayload(const ConnPtr& conn, uint32_t device_id,
                                                              const ListKind& kind) const {
  const DeviceCommand row = ReadRow(kind);
  LogHeader(conn, device_id, kind.get_header, row, {});
  // The row's context wraps and logs a failure.
  packet::CommandResult r = packet::Execute(async_handler_, conn, device_id, row, {});
  // The failure has already been wrapped and logged by the row's context, so it is returned as is.
  if (!r.ok()) {
    return r.status();
  }
  return std::move(r->data);
}

absl::Status RecordLists::BadData(const ConnPtr& conn, uint32_t device_id, const ListKind& kind,
                                  const absl::Status& cause) const {
  // A decoder of records of variable length names the part that failed
  // itself; its kind has no bad-data text.
  absl::Status s = *kind.bad_data == '\0' ? cause : util::err::Wrap(cause, kind.bad_data);
  conn->Log().WithField("devID", device_id).Errorf("%s", util::fmt::V(s));
  return s;
}

void RecordLists::LogCount(const ConnPtr& conn, uint32_t device_id, const ListKind& kind, size_t count) const {
  util::log::Entry log = conn->Log();
  // Only kTrace picks the trace level; any other level logs at debug.
  if (kind.count_level == util::log::kTrace) {
    log.Tracef("%s: %d", kind.count_label, count);
  } else {
    log.Debugf("%s: %d", kind.count_label, count);
  }
}

absl::Status RecordLists::Add(const ConnPtr& conn, uint32_t device_id, const ListKind& kind, uint32_t count,
                              SharedBytes records) const {
  const DeviceCommand row = AddRow(kind);
  CommandArgs args = AddArgs(count, std::move(records));
  LogHeader(conn, device_id, kind.add_header, row, args);
  // The same args that the header line printed are sent, so the logged Param1 matches the request.
  return packet::Execute(async_handler_, conn, device_id, row, args).status();
}

absl::Status RecordLists::Delete(const ConnPtr& conn, uint32_t device_id, const ListKind& kind,
                                 const CommandArgs& ids) const {
  // No header line is logged for deletes; `ids` already carries Param1 and the payload from
  // IdListArgs.
  return packet::Execute(async_handler_, conn, device_id, DeleteRow(kind), ids).status();
}

absl::Status RecordLists::DeleteAll(const ConnPtr& conn, uint32_t device_id, const ListKind& kind,
                                    const CommandArgs& args) const {
  return packet::Execute(async_handler_, conn, device_id, DeleteAllRow(kind), args).status();
}

std::vector<DeviceError> RecordLists::AddMulti(const ConnTable& targets, const ListKind& kind, uint32_t count,
                                               SharedBytes records) const {
  // The records are encoded once by the caller, and this one shared payload goes to every target.
  return packet::ExecuteMulti(async_handler_, targets, AddRow(kind), AddArgs(count, std::move(records)));
}

std::vector<DeviceError> RecordLists::DeleteMulti(const ConnTable& targets, const ListKind& kind,
                                                  CommandArgs ids) const {
  return packet::ExecuteMulti(async_handler_, targets, DeleteRow(kind), std::move(ids));
}

std::vector<DeviceError> RecordLists::DeleteAllMulti(const ConnTable& targets, const ListKind& kind) const {
  // Empty arguments, so each target gets only what DeleteAllRow sets.
  return packet::ExecuteMulti(async_handler_, targets, DeleteAllRow(kind), {});
}

}  // namespace proto::command::recordlist
