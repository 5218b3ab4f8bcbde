#pragma once

// The anti-passback zone kind: its codes, texts and read-side check.

#include "proto/command/recordlist/check.h"
#include "proto/command/zone/data/apb.h"
#include "proto/command/zone/zone.h"

namespace proto::command::zone {

// Refuses a record of either anti-passback kind read from a device whose
// counts exceed their arrays.
template <typename Zone>
absl::Status CheckAPBZone(const Zone& zone) {
  if (absl::Status s = recordlist::CheckCount("NumReaders", zone.NumReaders, zone.Readers.size()); !s.ok()) {
    return s;
  }
  return recordlist::CheckCount("NumBypassGroups", zone.NumBypassGroups, zone.BypassGroupIDs.size());
}

struct APB {
  using Record = data::KXAntiPassbackZone;
  static constexpr ZoneKind<Record> kKind{
      .records = {.list = {.set = Command::KX_CMD_SET_APB_ZONE,
                           .get = Command::KX_CMD_GET_APB_ZONE,
                           .del = Command::KX_CMD_DEL_APB_ZONE,
                           .read_failure = "Cannot get APB zone",
                           .bad_data = "Invalid APB zone data",
                           .count_label = "APB Zone List",
                           .get_header = "Get APB zone",
                           .add_header = "Add apb zone"},
                  .check = CheckAPBZone<Record>},
      .zone_type = data::kZoneAPB,
      .clear = Command::KX_CMD_CLEAR_APB_ACCESS_RECORD,
      .alarm = Command::KX_CMD_SET_APB_ZONE_ALARM};
};

}  // namespace proto::command::zone
