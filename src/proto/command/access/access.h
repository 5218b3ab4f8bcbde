#pragma once

// The access command handler: access groups, access levels and floor levels
// as record lists (see proto/command/recordlist/record_list.h), each on one
// device or on many. A read refuses a record whose count byte exceeds its
// 128-entry array, like a reply that ends inside a record.

#include "absl/status/status.h"
#include "proto/command/access/data/access.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/recordlist/record_list.h"

namespace proto::command::access {

absl::Status CheckAccessGroup(const data::KXAccessGroup& group);
absl::Status CheckAccessLevel(const data::KXAccessLevel& level);
absl::Status CheckFloorLevel(const data::KXFloorLevel& level);

using recordlist::RecordKind;
using proto::packet::Command;

inline constexpr RecordKind<data::KXAccessGroup> kAccessGroupKind{
    .list = {.set = Command::KX_CMD_SET_ACCESS_GROUP,
             .get = Command::KX_CMD_GET_ACCESS_GROUP,
             .del = Command::KX_CMD_DEL_ACCESS_GROUP,
             .read_failure = "Cannot get access group",
             .bad_data = "Invalid access group list data",
             .count_label = "Access group list"},
    .check = CheckAccessGroup};
inline constexpr RecordKind<data::KXAccessLevel> kAccessLevelKind{
    .list = {.set = Command::KX_CMD_SET_ACCESS_LEVEL,
             .get = Command::KX_CMD_GET_ACCESS_LEVEL,
             .del = Command::KX_CMD_DEL_ACCESS_LEVEL,
             .read_failure = "Cannot get access level",
             .bad_data = "Invalid access level list data",
             .count_label = "Access level list"},
    .check = CheckAccessLevel};
inline constexpr RecordKind<data::KXFloorLevel> kFloorLevelKind{
    .list = {.set = Command::KX_CMD_SET_FLOOR_LEVEL,
             .get = Command::KX_CMD_GET_FLOOR_LEVEL,
             .del = Command::KX_CMD_DEL_FLOOR_LEVEL,
             .read_failure = "Cannot get floor level",
             .bad_data = "Invalid floor level list data",
             .count_label = "Floor level list"},
    .check = CheckFloorLevel};

// The three lists over one transport; stateless, shared by every caller.
class DefaultAccessHandler final {
 public:
  explicit DefaultAccessHandler(packet::AsyncCmdHandler& async_handler)
      : groups(async_handler, kAccessGroupKind),
        levels(async_handler, kAccessLevelKind),
        floorLevels(async_handler, kFloorLevelKind) {}

  const recordlist::RecordListHandler<data::KXAccessGroup> groups;
  const recordlist::RecordListHandler<data::KXAccessLevel> levels;
  const recordlist::RecordListHandler<data::KXFloorLevel> floorLevels;
};

// The process-wide handler over the process-wide transport.
DefaultAccessHandler& GetAccessHandler();

}  // namespace proto::command::access
