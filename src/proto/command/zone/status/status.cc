/*
 * Runs the zone status query and decodes its reply into status entries, turning a short reply into
 * a logged bad-data failure.
 */
#include "proto/command/zone/status/status.h"

#include "proto/socket/connection/connection.h"

namespace proto::command::zone {
namespace {

using proto::packet::Command;

constexpr packet::DeviceCommand kGetZoneStatus{.command = Command::KX_CMD_GET_ZONE_STATUS,
                                               .error_context = "Cannot get zone status",
                                               .response = packet::ResponseKind::kData};
constexpr recordlist::ListKind kZoneStatusList{.get = Command::KX_CMD_GET_ZONE_STATUS,
                                               .bad_data = "Invalid zone status data",
                                               .count_label = "Zone status list"};

}  // namespace

absl::StatusOr<std::vector<data::KXZoneStatus>> DecodeZoneStatus(std::span<const uint8_t> payload,
                                                                 const util::log::Entry& log) {
  std::vector<data::KXZoneStatus> entries;
  // Reserves capacity for whole entries only: a 30-byte payload reserves 2.
  entries.reserve(payload.size() / util::conv::WireSize<data::KXZoneStatus>());
  util::conv::Reader r(payload);
  // An empty payload returns an empty vector without error.
  while (r.remaining() > 0) {
    log.Debugf("Status data: %d", r.remaining());
    data::KXZoneStatus entry;
    util::conv::Decode(r, entry);
    // A read past the end, such as with 6 bytes left, fails the whole decode rather than returning
    // the entries read so far.
    if (!r.ok()) {
      return r.status();
    }
    entries.push_back(entry);
  }
  return entries;
}

absl::StatusOr<std::vector<data::KXZoneStatus>> ZoneStatusHandler::Get(const packet::ConnPtr& conn,
                                                                       uint32_t device_id, uint8_t zone_type,
                                                                       std::span<const uint32_t> zone_ids) const {
  // The row's context wraps and logs a failed command.
  packet::CommandResult reply = packet::Execute(async_handler_, conn, device_id, kGetZoneStatus,
                                                recordlist::IdListArgs(zone_ids, {.param1 = std::nullopt, .param2 = zone_type}));
  if (!reply.ok()) {
    return reply.status();
  }
  absl::StatusOr<std::vector<data::KXZoneStatus>> entries = DecodeZoneStatus(reply->data, conn->Log());
  if (!entries.ok()) {
    // Wraps the decode error with the list's bad-data text.
    return lists_.BadData(conn, device_id, kZoneStatusList, entries.status());
  }
  // The count is logged only after a complete decode.
  lists_.LogCount(conn, device_id, kZoneStatusList, entries->size());
  return entries;
}

}  // namespace proto::command::zone
