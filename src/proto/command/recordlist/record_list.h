#pragma once

// Record-list device commands: a device keeps lists of records (access groups,
// access levels, floor levels, schedules, holiday groups, doors, lifts,
// zones...), each record with its own ID, and the gateway reads a whole list,
// adds records, deletes records by ID or deletes the whole list, each with one
// command packet, on one device or on many at once.
//
// A kind of list is data: a RecordKind row gives its three command codes, its
// texts and, optionally, a check of each decoded record or a decoder of its
// own (with an encoder) for records of variable length. One generic handler
// serves every row:
//
//   inline constexpr RecordKind<KXAccessGroup> kAccessGroupKind{
//       .list = {.set = Command::KX_CMD_SET_ACCESS_GROUP,
//                .get = Command::KX_CMD_GET_ACCESS_GROUP,
//                .del = Command::KX_CMD_DEL_ACCESS_GROUP,
//                .read_failure = "Cannot get access group",
//                .bad_data = "Invalid access group list data",
//                .count_label = "Access group list"},
//       .check = CheckAccessGroup};
//
//   RecordListHandler<KXAccessGroup> groups{async_handler, kAccessGroupKind};
//   absl::StatusOr<std::vector<KXAccessGroup>> got = groups.Get(conn, device_id);
//   std::vector<DeviceError> failed = groups.AddMulti(targets, records);
//
// The packet forms (every other header field as the transport stamps it):
//   read        Code 1, GET, TotalNo 1, no payload; the reply may come in
//               fragments, whose payloads are joined before decoding
//   add         Code 0, SET, Param1 = number of records, the records back to back
//   delete      Code 0, DEL, Param1 = number of IDs, the IDs back to back
//               (an empty list deletes nothing: Param1 0, no payload)
//   delete all  Code 1, DEL, TotalNo 0, no payload
// Every form waits timeout.cmd for its reply. A read failure is wrapped as
// "<read_failure>: cause"; a reply that ends inside a record (or a record
// that fails the check) fails the whole read as "<bad_data>: cause" with no
// records; both are logged at error level on the connection's entry. Add and
// delete failures are the transport's errors unchanged.
//
// Lists of other IDs than u32 (32-byte text IDs) use IdListArgs with their
// element type and form, and the untyped RecordLists::Delete / DeleteMulti.
// Commands that carry an ID list without deleting anything (the door and
// lift operations) are device command rows of their own, run by
// packet::Execute with IdListArgs.
//
// A Multi form encodes its records or IDs once into one shared, read-only
// payload that every target's request carries; failures come back one
// DeviceError per failed device, in the order in which they finished.
//
// Every operation blocks the calling thread for its exchanges (never call it
// on a device I/O thread); the handlers hold no mutable state.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/multi/multi.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/err/device_error.h"
#include "proto/packet/command.h"
#include "proto/packet/shared_bytes.h"
#include "util/conv/record.h"
#include "util/log/log.h"

namespace proto::command::recordlist {

using multi::ConnTable;
using packet::CommandArgs;
using packet::ConnPtr;
using proto::err::DeviceError;
using proto::packet::Command;
using proto::packet::SharedBytes;

// The codes and texts of one kind of list.
struct ListKind {
  Command set{};
  Command get{};
  Command del{};
  const char* read_failure = "";  // wraps a failed read
  const char* bad_data = "";      // wraps a reply that does not decode (empty: not wrapped)
  const char* count_label = "";   // "<count_label>: <n>" after a read
  util::log::Level count_level = util::log::kDebug;
  // When set, "<label>: %+v" of the request header at debug level before a
  // read or an add.
  const char* get_header = nullptr;
  const char* add_header = nullptr;
};

template <typename R>
struct RecordKind {
  ListKind list;
  // Checks one decoded record (none when null); its error text follows the
  // bad-data text.
  absl::Status (*check)(const R&) = nullptr;
  // Decodes the joined reply payload into records (null: fixed-size records
  // back to back, the generic decoder of R).
  absl::StatusOr<std::vector<R>> (*decode)(std::span<const uint8_t>) = nullptr;
  // Encodes records back to back for an add (null: the generic encoder of
  // R). A record of variable length supplies both this and `decode`.
  SharedBytes (*encode)(std::span<const R>) = nullptr;
};

// The header fields of an ID list beyond its payload: Param1 is the number of
// IDs unless given.
struct IdListForm {
  uint16_t code = 0;
  std::optional<uint32_t> param1;
  uint32_t param2 = 0;
};

// The arguments of a request that carries an ID list (a delete, a door or
// lift operation): the IDs back to back in list order (each in its wire
// form: u32, u16, a fixed-size byte array...), in one shared payload.
template <util::conv::WireValue Id>
CommandArgs IdListArgs(std::span<const Id> ids, IdListForm form = {}) {
  std::vector<uint8_t> bytes;
  bytes.reserve(ids.size() * util::conv::WireSize<Id>());
  util::conv::Writer w(bytes);
  for (const Id& id : ids) {
    util::conv::Encode(w, id);
  }
  CommandArgs args;
  args.code = form.code;
  args.param1 = form.param1.value_or(static_cast<uint32_t>(ids.size()));
  args.param2 = form.param2;
  args.payload = SharedBytes(std::move(bytes));
  return args;
}

// The record-independent part of every list operation.
class RecordLists {
 public:
  explicit RecordLists(packet::AsyncCmdHandler& async_handler) : async_handler_(async_handler) {}

  // The joined payload of the read reply; failures wrapped and logged.
  absl::StatusOr<std::vector<uint8_t>> ReadPayload(const ConnPtr& conn, uint32_t device_id,
                                                   const ListKind& kind) const;
  // `cause` wrapped with the bad-data text and logged.
  absl::Status BadData(const ConnPtr& conn, uint32_t device_id, const ListKind& kind,
                       const absl::Status& cause) const;
  // The count line at the kind's level.
  void LogCount(const ConnPtr& conn, uint32_t device_id, const ListKind& kind, size_t count) const;

  absl::Status Add(const ConnPtr& conn, uint32_t device_id, const ListKind& kind, uint32_t count,
                   SharedBytes records) const;
  // `ids` from IdListArgs.
  absl::Status Delete(const ConnPtr& conn, uint32_t device_id, const ListKind& kind, const CommandArgs& ids) const;
  // `args` adds what the every-record form carries beyond Code 1 and
  // TotalNo 0 (for example Param2 = the owner of the records).
  absl::Status DeleteAll(const ConnPtr& conn, uint32_t device_id, const ListKind& kind,
                         const CommandArgs& args = {}) const;

  std::vector<DeviceError> AddMulti(const ConnTable& targets, const ListKind& kind, uint32_t count,
                                    SharedBytes records) const;
  std::vector<DeviceError> DeleteMulti(const ConnTable& targets, const ListKind& kind, CommandArgs ids) const;
  std::vector<DeviceError> DeleteAllMulti(const ConnTable& targets, const ListKind& kind) const;

 private:
  packet::AsyncCmdHandler& async_handler_;
};

// Records back to back in list order, in one shared payload.
template <util::conv::WireValue R>
SharedBytes EncodeRecords(std::span<const R> records) {
  std::vector<uint8_t> bytes;
  bytes.reserve(records.size() * util::conv::WireSize<R>());
  util::conv::Writer w(bytes);
  for (const R& r : records) {
    util::conv::Encode(w, r);
  }
  return SharedBytes(std::move(bytes));
}

// Fixed-size records back to back; a remainder shorter than one record fails
// the whole payload ("unexpected EOF").
template <util::conv::WireValue R>
absl::StatusOr<std::vector<R>> DecodeRecords(std::span<const uint8_t> payload) {
  std::vector<R> records;
  records.reserve(payload.size() / util::conv::WireSize<R>());
  util::conv::Reader r(payload);
  while (r.remaining() > 0) {
    R record{};
    util::conv::Decode(r, record);
    if (!r.ok()) {
      return r.status();
    }
    records.push_back(std::move(record));
  }
  return records;
}

// The operations on one kind of list of R.
template <typename R>
class RecordListHandler {
 public:
  RecordListHandler(packet::AsyncCmdHandler& async_handler, const RecordKind<R>& kind)
      : lists_(async_handler), kind_(kind) {}

  // The device's records in reply order.
  absl::StatusOr<std::vector<R>> Get(const ConnPtr& conn, uint32_t device_id) const {
    absl::StatusOr<std::vector<uint8_t>> payload = lists_.ReadPayload(conn, device_id, kind_.list);
    if (!payload.ok()) {
      return payload.status();
    }
    absl::StatusOr<std::vector<R>> records = Decode(*payload);
    if (!records.ok()) {
      return lists_.BadData(conn, device_id, kind_.list, records.status());
    }
    if (kind_.check != nullptr) {
      for (const R& record : *records) {
        if (absl::Status s = kind_.check(record); !s.ok()) {
          return lists_.BadData(conn, device_id, kind_.list, s);
        }
      }
    }
    lists_.LogCount(conn, device_id, kind_.list, records->size());
    return records;
  }

  absl::Status Add(const ConnPtr& conn, uint32_t device_id, std::span<const R> records) const {
    return lists_.Add(conn, device_id, kind_.list, Count(records), Encode(records));
  }
  absl::Status Delete(const ConnPtr& conn, uint32_t device_id, std::span<const uint32_t> ids) const {
    return lists_.Delete(conn, device_id, kind_.list, IdListArgs(ids));
  }
  absl::Status DeleteAll(const ConnPtr& conn, uint32_t device_id) const {
    return lists_.DeleteAll(conn, device_id, kind_.list);
  }

  std::vector<DeviceError> AddMulti(const ConnTable& targets, std::span<const R> records) const {
    if (targets.empty()) {
      return {};
    }
    return lists_.AddMulti(targets, kind_.list, Count(records), Encode(records));
  }
  std::vector<DeviceError> DeleteMulti(const ConnTable& targets, std::span<const uint32_t> ids) const {
    return lists_.DeleteMulti(targets, kind_.list, IdListArgs(ids));
  }
  std::vector<DeviceError> DeleteAllMulti(const ConnTable& targets) const {
    return lists_.DeleteAllMulti(targets, kind_.list);
  }

  const RecordKind<R>& kind() const { return kind_; }

 private:
  static uint32_t Count(std::span<const R> records) { return static_cast<uint32_t>(records.size()); }

  SharedBytes Encode(std::span<const R> records) const {
    if constexpr (util::conv::WireValue<R>) {
      if (kind_.encode == nullptr) {
        return EncodeRecords(records);
      }
    }
    return kind_.encode(records);
  }
  absl::StatusOr<std::vector<R>> Decode(std::span<const uint8_t> payload) const {
    if constexpr (util::conv::WireValue<R>) {
      if (kind_.decode == nullptr) {
        return DecodeRecords<R>(payload);
      }
    }
    return kind_.decode(payload);
  }

  RecordLists lists_;
  const RecordKind<R>& kind_;
};

}  // namespace proto::command::recordlist
