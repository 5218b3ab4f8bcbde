#pragma once

// The scheduled lock zone kind: its codes, texts and read-side check.

#include "proto/command/zone/data/lock.h"
#include "proto/command/zone/zone.h"

namespace proto::command::zone {

// Refuses a record read from a device whose counts exceed their arrays.
absl::Status CheckScheduledLockZone(const data::KXScheduledLockUnlockZone& zone);

struct ScheduledLock {
  using Record = data::KXScheduledLockUnlockZone;
  static constexpr ZoneKind<Record> kKind{
      .records = {.list = {.set = Command::KX_CMD_SET_SCHEDULED_LOCK_ZONE,
                           .get = Command::KX_CMD_GET_SCHEDULED_LOCK_ZONE,
                           .del = Command::KX_CMD_DEL_SCHEDULED_LOCK_ZONE,
                           .read_failure = "Cannot get scheduled lock zone",
                           .bad_data = "Invalid scheduled lock zone data",
                           .count_label = "Scheduled Lock Zone List",
                           .get_header = "Get scheduled lock zone",
                           .add_header = "Add scheduled lock zone"},
                  .check = CheckScheduledLockZone},
      .zone_type = data::kZoneScheduledLock,
      .alarm = Command::KX_CMD_SET_SCHEDULED_LOCK_ZONE_ALARM};
};

}  // namespace proto::command::zone
