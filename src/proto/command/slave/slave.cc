/*
 * Runs slave-device commands on a device through the asynchronous command handler: reading,
 * searching and setting Wiegand IDs and RS485 slave lists. Reads go through ReadList, which
 * executes one command row and decodes the reply data as a list of records. Writes go through
 * SendList, which encodes a list as the payload and puts its count in Param1 or Param2. SetWiegand
 * combines the two: it reads the current IDs, deletes them, then adds the new ones, stopping at
 * the first failing step.
 */
#include "proto/command/slave/slave.h"

#include "proto/packet/shared_bytes.h"
#include "proto/socket/connection/connection.h"
#include "util/conv/record.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::command::slave {
namespace {

using proto::packet::SharedBytes;

// Runs a list command and decodes its joined reply as records of T.
template <typename T>
absl::StatusOr<std::vector<T>> ReadList(packet::AsyncCmdHandler& handler, const ConnPtr& conn, uint32_t device_id,
                                        const packet::DeviceCommand& row, const char* invalid_context) {
  // Read commands are sent with empty arguments. A failed execution returns its status unchanged
  // and is not logged here.
  packet::CommandResult reply = packet::Execute(handler, conn, device_id, row, {});
  if (!reply.ok()) {
    return reply.status();
  }
  absl::StatusOr<std::vector<T>> list = util::conv::ListFromBytes<T>(reply->data);
  // A reply that ListFromBytes rejects is wrapped with `invalid_context`. It is logged on the
  // connection with the device ID before being returned.
  if (!list.ok()) {
    absl::Status s = util::err::Wrap(list.status(), invalid_context);
    conn->Log().WithField("devID", device_id).Errorf("%s", util::fmt::V(s));
    return s;
  }
  return list;
}

// Encodes `list` as the payload and reports only the command's status. Any reply data is
// discarded.
template <typename T>
absl::Status SendList(packet::AsyncCmdHandler& handler, const ConnPtr& conn, uint32_t device_id,
                      const packet::DeviceCommand& row, std::span<const T> list, bool count_in_param2) {
  packet::CommandArgs args;
  const auto count = static_cast<uint32_t>(list.size());
  (count_in_param2 ? args.param2 : args.param1) = count;
  args.payload = SharedBytes(util::conv::ListToBytes(list));
  packet::CommandResult reply = packet::Execute(handler, conn, device_id, row, args);
  return reply.status();
}

}  // namespace

absl::StatusOr<std::vector<uint32_t>> DefaultSlaveHandler::GetWiegand(const ConnPtr& conn, uint32_t device_id) {
  return ReadList<uint32_t>(async_handler_, conn, device_id, kGetWiegand, "Invalid Wiegand device");
}

absl::StatusOr<std::vector<KXRS485SlaveDevice>> DefaultSlaveHandler::SearchRS485(const ConnPtr& conn,
                                                                                 uint32_t device_id) {
  return ReadList<KXRS485SlaveDevice>(async_handler_, conn, device_id, kSearchRS485, "Invalid RS485 device");
}

absl::StatusOr<std::vector<KXRS485SlaveDeviceEx>> DefaultSlaveHandler::SearchRS485Ex(const ConnPtr& conn,
                                                                                     uint32_t device_id) {
  return ReadList<KXRS485SlaveDeviceEx>(async_handler_, conn, device_id, kSearchRS485Ex, "Invalid RS485 device ex");
}

absl::StatusOr<std::vector<uint32_t>> DefaultSlaveHandler::SearchWiegand(const ConnPtr& conn, uint32_t device_id) {
  // The found IDs are traced only on success, and the list is returned unchanged.
  auto ids = ReadList<uint32_t>(async_handler_, conn, device_id, kSearchWiegand, "Invalid Wiegand device");
  if (ids.ok()) {
    util::log::TraceLogger.Printf("Search Wiegand: %s", util::fmt::V(*ids));
  }
  return ids;
}

absl::Status DefaultSlaveHandler::SetRS485(const ConnPtr& conn, uint32_t device_id,
                                           std::span<const KXRS485SlaveDevice> slaves) {
  return SendList(async_handler_, conn, device_id, kSetRS485, slaves, false);
}

absl::Status DefaultSlaveHandler::SetRS485Ex(const ConnPtr& conn, uint32_t device_id,
                                             std::span<const KXRS485SlaveDeviceEx> slaves) {
  return SendList(async_handler_, conn, device_id, kSetRS485Ex, slaves, true);
}

absl::Status DefaultSlaveHandler::SetWiegand(const ConnPtr& conn, uint32_t device_id,
                                             const std::vector<uint32_t>& ids) {
  // The new list replaces the old one rather than merging with it. The registered IDs are read
  // first so they can be deleted by value. A failed read stops before any change is made.
  absl::StatusOr<std::vector<uint32_t>> current = GetWiegand(conn, device_id);
  if (!current.ok()) {
    return current.status();
  }
  // The delete is skipped when nothing is registered. If the delete fails, nothing is added. If
  // the later add fails, the old IDs are already gone.
  if (!current->empty()) {
    if (absl::Status s = SendList<uint32_t>(async_handler_, conn, device_id, kDeleteWiegand, *current, false);
        !s.ok()) {
      return s;
    }
  }
  // An empty `ids` leaves the device with no Wiegand IDs and sends no add command.
  if (ids.empty()) {
    return absl::OkStatus();
  }
  return SendList<uint32_t>(async_handler_, conn, device_id, kAddWiegand, ids, false);
}

DefaultSlaveHandler& GetSlaveHandler() {
  // Built once on the first call and never deleted, so the reference stays valid for the whole
  // process.
  static auto* handler = new DefaultSlaveHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::slave
