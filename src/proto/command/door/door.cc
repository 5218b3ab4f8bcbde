/*
 * Checks a door record through recordlist::CheckCount, comparing NumDualAuthApprovalGroups with
 * its 16-entry ID array, and builds the process-wide door handler once, never freed.
 */
#include "proto/command/door/door.h"

#include "proto/command/recordlist/check.h"

namespace proto::command::door {

absl::Status CheckDoor(const data::KXDoor& door) {
  return recordlist::CheckCount("NumDualAuthApprovalGroups", door.NumDualAuthApprovalGroups,
                                door.DualAuthApprovalGroupID.size());
}

DefaultDoorHandler& GetDoorHandler() {
  static auto* handler = new DefaultDoorHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::door
