#pragma once

// The zone status query of every kind (0x0634): Code 0, Param1 = number of
// zone IDs, Param2 = the zone type, the u32 zone IDs; the reply, possibly in
// fragments, holds 12-byte status entries back to back, returned in reply
// order and not matched against the IDs asked for. A failed command fails as
// "Cannot get zone status: cause", a reply that ends inside an entry as
// "Invalid zone status data: unexpected EOF"; both are logged at error level
// on the connection's entry, and no entry is returned.

#include <cstdint>
#include <span>
#include <vector>

#include "absl/status/statusor.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/recordlist/record_list.h"
#include "proto/command/zone/data/zone.h"

namespace proto::command::zone {

// The entries of a status reply; "Status data: <unread bytes>" logged at
// debug level before each.
absl::StatusOr<std::vector<data::KXZoneStatus>> DecodeZoneStatus(std::span<const uint8_t> payload,
                                                                 const util::log::Entry& log);

class ZoneStatusHandler {
 public:
  explicit ZoneStatusHandler(packet::AsyncCmdHandler& async_handler)
      : async_handler_(async_handler), lists_(async_handler) {}

  absl::StatusOr<std::vector<data::KXZoneStatus>> Get(const packet::ConnPtr& conn, uint32_t device_id,
                                                      uint8_t zone_type, std::span<const uint32_t> zone_ids) const;

 private:
  packet::AsyncCmdHandler& async_handler_;
  recordlist::RecordLists lists_;
};

}  // namespace proto::command::zone
