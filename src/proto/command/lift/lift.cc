/*
 * Implements the lift read paths. The two check functions bound the counts a device sends in each
 * record. Get and GetStatus delegate to their record-list handlers and, on success, log each
 * record's in-use floors at debug level before returning the result unchanged.
 */
#include "proto/command/lift/lift.h"

#include "proto/command/recordlist/check.h"
#include "proto/socket/connection/connection.h"
#include "util/fmt/value.h"

namespace proto::command::lift {

// A lift claiming 17 approval groups is refused, while 16 passes.
absl::Status CheckLift(const data::KXLift& lift) {
  return recordlist::CheckCount("NumDualAuthApprovalGroups", lift.NumDualAuthApprovalGroups,
                                lift.DualAuthApprovalGroupID.size());
}

// Refusing more than 255 floors lets GetStatus read Floors[i] for every i below NumFloors.
absl::Status CheckLiftStatus(const data::KXLiftStatus& status) {
  return recordlist::CheckCount("NumFloors", status.NumFloors, status.Floors.size());
}

absl::StatusOr<std::vector<data::KXLift>> DefaultLiftHandler::Get(const packet::ConnPtr& conn,
                                                                  uint32_t device_id) const {
  absl::StatusOr<std::vector<data::KXLift>> got = lifts.Get(conn, device_id);
  if (got.ok()) {
    util::log::Entry log = conn->Log();
    for (const data::KXLift& lift : *got) {
      // NumFloors is one byte: never beyond the 255 slots.
      for (size_t i = 0; i < lift.NumFloors; ++i) {
        log.Debugf("Floor %d: %s", i, util::fmt::PlusV(lift.Floor[i]));
      }
    }
  }
  return got;
}

absl::StatusOr<std::vector<data::KXLiftStatus>> DefaultLiftHandler::GetStatus(const packet::ConnPtr& conn,
                                                                              uint32_t device_id) const {
  absl::StatusOr<std::vector<data::KXLiftStatus>> got = status.Get(conn, device_id);
  if (got.ok()) {
    util::log::Entry log = conn->Log();
    // Starts at the whole list's wire size and drops 776 per record. For 3 records it starts at 3
    // × 776 = 2328, so the log shows 2328, 1552 and 776 before each record.
    size_t unread = got->size() * util::conv::WireSize<data::KXLiftStatus>();
    for (const data::KXLiftStatus& s : *got) {
      log.Debugf("Status data: %d", unread);
      unread -= util::conv::WireSize<data::KXLiftStatus>();
      log.Debugf("Lift status %d: %d", s.LiftID, s.AlarmFlags);
      // Checked against the array by the read.
      for (size_t i = 0; i < s.NumFloors; ++i) {
        const data::KXFloorStatus& f = s.Floors[i];
        log.Debugf("Floor %d: %d %d %d", i, f.Activated, f.ActivateFlags, f.DeactivateFlags);
      }
    }
  }
  return got;
}

DefaultLiftHandler& GetLiftHandler() {
  // Created once and never deleted, so every caller shares the same handler for the life of the
  // process.
  static auto* handler = new DefaultLiftHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::lift
