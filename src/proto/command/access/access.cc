/*
 * Checks each access record's count byte against its array through recordlist::CheckCount, the
 * checks named by the record kinds in access.h, and provides the process-wide handler.
 */
#include "proto/command/access/access.h"

#include "proto/command/recordlist/check.h"

namespace proto::command::access {

absl::Status CheckAccessGroup(const data::KXAccessGroup& group) {
  return recordlist::CheckCount("NumAccessLevels", group.NumAccessLevels, group.AccessLevels.size());
}

absl::Status CheckAccessLevel(const data::KXAccessLevel& level) {
  return recordlist::CheckCount("NumDoorSchedules", level.NumDoorSchedules, level.DoorSchedules.size());
}

absl::Status CheckFloorLevel(const data::KXFloorLevel& level) {
  return recordlist::CheckCount("NumFloorSchedules", level.NumFloorSchedules, level.FloorSchedules.size());
}

DefaultAccessHandler& GetAccessHandler() {
  // Created once, thread-safely, on the first call and never destroyed, so it stays usable during
  // static destruction.
  static auto* handler = new DefaultAccessHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::access
