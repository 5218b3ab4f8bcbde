#pragma once

// The zone commands every kind shares, each given the kind's command code:
// delete zones by ID, delete all zones, clear users' anti-passback records in
// one zone (by 32-byte user ID, or all of them), and set a flag (the alarm,
// or the intrusion kind's arming) on zones by ID. The packet forms, every
// one with TotalNo 1 unless said otherwise:
//
//   Delete     Code 0, Param1 = number of IDs, the u32 zone IDs
//   DeleteAll  Code 1, TotalNo 0, no payload
//   Clear      Code 0, Param1 = number of user IDs, Param2 = zone ID, the IDs
//              in 32-byte text fields (trimmed, cut or zero-padded)
//   ClearAll   Code 1, TotalNo 0, Param2 = zone ID, no payload
//   SetFlag    Code 1 or 0, Param1 = number of IDs, the u32 zone IDs
//
// An empty list goes as Param1 0 with no payload and changes nothing. The
// device's result, or the transport's error, comes back unchanged and
// unlogged. Stateless: any thread may call it (never a device I/O thread).

#include <cstdint>
#include <span>
#include <string>

#include "absl/status/status.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/recordlist/record_list.h"
#include "proto/packet/command.h"

namespace proto::command::zone {

using proto::packet::Command;

class ZoneCommonHandler {
 public:
  explicit ZoneCommonHandler(packet::AsyncCmdHandler& async_handler) : lists_(async_handler) {}

  absl::Status Clear(const packet::ConnPtr& conn, uint32_t device_id, Command command, uint32_t zone_id,
                     std::span<const std::string> user_ids) const;
  absl::Status ClearAll(const packet::ConnPtr& conn, uint32_t device_id, Command command, uint32_t zone_id) const;
  absl::Status Delete(const packet::ConnPtr& conn, uint32_t device_id, Command command,
                      std::span<const uint32_t> zone_ids) const;
  absl::Status DeleteAll(const packet::ConnPtr& conn, uint32_t device_id, Command command) const;
  // The alarm (and the arming of intrusion zones): Code 1 when `on`.
  absl::Status SetFlag(const packet::ConnPtr& conn, uint32_t device_id, Command command,
                       std::span<const uint32_t> zone_ids, bool on) const;

 private:
  recordlist::RecordLists lists_;
};

}  // namespace proto::command::zone
