/*
 * Binds the lift lock zone record to its commands, texts and count check.
 */
#pragma once

// The lift lock zone kind: its codes, texts and read-side check.

#include "proto/command/zone/data/lift_lock.h"
#include "proto/command/zone/zone.h"

namespace proto::command::zone {

struct LiftLock {
  using Record = data::KXLiftLockUnlockZone;
  // No clear or arm code is set, so LiftLock meets neither ClearableZone nor ArmableZone, and
  // Clear or SetArm with it does not compile. No decoder is set either, so Get reads fixed
  // 8936-byte records.
  static constexpr ZoneKind<Record> kKind{
      .records = {.list = {.set = Command::KX_CMD_SET_LIFT_LOCK_UNLOCK_ZONE,
                           .get = Command::KX_CMD_GET_LIFT_LOCK_UNLOCK_ZONE,
                           .del = Command::KX_CMD_DEL_LIFT_LOCK_UNLOCK_ZONE,
                           .read_failure = "Cannot get lift lock zone",
                           .bad_data = "Invalid lift lock zone data",
                           .count_label = "Lift Lock Zone List",
                           .get_header = "Get lift lock zone",
                           .add_header = "Add lift lock zone"},
                  .check = data::CheckLiftLockZone},
      .zone_type = data::kZoneLiftLock,
      .alarm = Command::KX_CMD_SET_LIFT_LOCK_UNLOCK_ZONE_ALARM};
};

}  // namespace proto::command::zone
