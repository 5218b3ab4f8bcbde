/*
 * Binds the timed anti-passback zone record to its commands, texts and count check.
 */
#pragma once

// The timed anti-passback zone kind: its codes, texts and read-side check.

#include "proto/command/zone/apb/apb.h"
#include "proto/command/zone/data/apb.h"
#include "proto/command/zone/zone.h"

namespace proto::command::zone {

struct TimedAPB {
  using Record = data::KXTimedAntiPassbackZone;
  // Reuses the anti-passback check template. Its clear code makes TimedAPB a ClearableZone, but
  // with no arm code set, SetArm with it does not compile.
  static constexpr ZoneKind<Record> kKind{
      .records = {.list = {.set = Command::KX_CMD_SET_TIMED_APB_ZONE,
                           .get = Command::KX_CMD_GET_TIMED_APB_ZONE,
                           .del = Command::KX_CMD_DEL_TIMED_APB_ZONE,
                           .read_failure = "Cannot get timed APB zone",
                           .bad_data = "Invalid timed APB zone data",
                           .count_label = "Timed APB Zone List",
                           .get_header = "Get Timed APB zone",
                           .add_header = "Add timed zone"},
                  .check = CheckAPBZone<Record>},
      .zone_type = data::kZoneTimedAPB,
      .clear = Command::KX_CMD_CLEAR_TIMED_APB_ACCESS_RECORD,
      .alarm = Command::KX_CMD_SET_TIMED_APB_ZONE_ALARM};
};

}  // namespace proto::command::zone
