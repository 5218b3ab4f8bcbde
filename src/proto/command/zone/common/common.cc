/*
 * Runs the shared zone commands through the record-list delete path: each method builds a ListKind
 * holding only the caller's command and passes IDs or bare arguments to RecordLists Delete or
 * DeleteAll.
 */
#include "proto/command/zone/common/common.h"

#include <vector>

#include "proto/command/zone/data/zone.h"

namespace proto::command::zone {

using recordlist::IdListArgs;
using recordlist::ListKind;

absl::Status ZoneCommonHandler::Clear(const packet::ConnPtr& conn, uint32_t device_id, Command command,
                                      uint32_t zone_id, std::span<const std::string> user_ids) const {
  // Wraps each user ID string in a KXUserID record so the list codec writes it as a 32-byte ID
  // field; order and duplicates are kept as given.
  std::vector<data::KXUserID> ids;
  ids.reserve(user_ids.size());
  for (const std::string& id : user_ids) {
    ids.push_back({.ID = id});
  }
  return lists_.Delete(conn, device_id, ListKind{.del = command},
                       IdListArgs<data::KXUserID>(ids, {.param1 = std::nullopt, .param2 = zone_id}));
}

absl::Status ZoneCommonHandler::ClearAll(const packet::ConnPtr& conn, uint32_t device_id, Command command,
                                         uint32_t zone_id) const {
  packet::CommandArgs args;
  // The zone whose records are cleared travels in Param2, the only field set here; the rest keep
  // their defaults.
  args.param2 = zone_id;
  return lists_.DeleteAll(conn, device_id, ListKind{.del = command}, args);
}

absl::Status ZoneCommonHandler::Delete(const packet::ConnPtr& conn, uint32_t device_id, Command command,
                                       std::span<const uint32_t> zone_ids) const {
  return lists_.Delete(conn, device_id, ListKind{.del = command}, IdListArgs(zone_ids));
}

absl::Status ZoneCommonHandler::DeleteAll(const packet::ConnPtr& conn, uint32_t device_id, Command command) const {
  return lists_.DeleteAll(conn, device_id, ListKind{.del = command});
}

absl::Status ZoneCommonHandler::SetFlag(const packet::ConnPtr& conn, uint32_t device_id, Command command,
                                        std::span<const uint32_t> zone_ids, bool on) const {
  // Reuses the delete path with the zone IDs; Code carries the new state, so on=true sends Code 1.
  return lists_.Delete(conn, device_id, ListKind{.del = command},
                       IdListArgs(zone_ids, {.code = static_cast<uint16_t>(on ? 1 : 0), .param1 = std::nullopt}));
}

}  // namespace proto::command::zone
