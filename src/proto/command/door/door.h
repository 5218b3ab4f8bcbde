#pragma once

// The door command handler: door definitions and door status as record lists
// (see proto/command/recordlist/record_list.h) and the four door operations
// (lock, unlock, release, set alarm), each an ID list of u32 door IDs with
// Code = the flag byte and Param1 = the number of IDs. Lists go to the device
// as given, an empty one as Param1 0 with no payload; the device's result, or
// the transport's error, comes back unchanged. A read refuses a door whose
// approval-group count exceeds its 16-entry array, like a reply that ends
// inside a record. Doors have no multi-device form.

#include <cstdint>
#include <span>

#include "absl/status/status.h"
#include "proto/command/door/data/door.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/command/recordlist/record_list.h"

namespace proto::command::door {

absl::Status CheckDoor(const data::KXDoor& door);

using proto::packet::Command;
using recordlist::RecordKind;

inline constexpr RecordKind<data::KXDoor> kDoorKind{
    .list = {.set = Command::KX_CMD_SET_DOOR,
             .get = Command::KX_CMD_GET_DOOR,
             .del = Command::KX_CMD_DEL_DOOR,
             .read_failure = "Cannot get door",
             .bad_data = "Invalid door list data",
             .count_label = "Door List",
             .get_header = "Get door header",
             .add_header = "Add door header"},
    .check = CheckDoor};
// Read only.
inline constexpr RecordKind<data::KXDoorStatus> kDoorStatusKind{
    .list = {.get = Command::KX_CMD_GET_DOOR_STATUS,
             .read_failure = "Cannot get door status",
             .bad_data = "Invalid door status data",
             .count_label = "Door status list"}};

// The door operations: device commands whose payload is the door-ID list.
inline constexpr packet::DeviceCommand kLockDoor{.command = Command::KX_CMD_LOCK_DOOR};
inline constexpr packet::DeviceCommand kUnlockDoor{.command = Command::KX_CMD_UNLOCK_DOOR};
inline constexpr packet::DeviceCommand kReleaseDoor{.command = Command::KX_CMD_RELEASE_DOOR};
inline constexpr packet::DeviceCommand kSetDoorAlarm{.command = Command::KX_CMD_SET_DOOR_ALARM};

// Stateless, shared by every caller.
class DefaultDoorHandler final {
 public:
  explicit DefaultDoorHandler(packet::AsyncCmdHandler& async_handler)
      : doors(async_handler, kDoorKind), status(async_handler, kDoorStatusKind), async_handler_(async_handler) {}

  // `flag`: door flag bits (Lock, Unlock, Release) or alarm flag bits (SetAlarm).
  absl::Status Lock(const packet::ConnPtr& conn, uint32_t device_id, std::span<const uint32_t> ids,
                    uint8_t flag) const {
    return Operate(conn, device_id, kLockDoor, ids, flag);
  }
  absl::Status Unlock(const packet::ConnPtr& conn, uint32_t device_id, std::span<const uint32_t> ids,
                      uint8_t flag) const {
    return Operate(conn, device_id, kUnlockDoor, ids, flag);
  }
  absl::Status Release(const packet::ConnPtr& conn, uint32_t device_id, std::span<const uint32_t> ids,
                       uint8_t flag) const {
    return Operate(conn, device_id, kReleaseDoor, ids, flag);
  }
  absl::Status SetAlarm(const packet::ConnPtr& conn, uint32_t device_id, std::span<const uint32_t> ids,
                        uint8_t flag) const {
    return Operate(conn, device_id, kSetDoorAlarm, ids, flag);
  }

  const recordlist::RecordListHandler<data::KXDoor> doors;
  const recordlist::RecordListHandler<data::KXDoorStatus> status;

 private:
  absl::Status Operate(const packet::ConnPtr& conn, uint32_t device_id, const packet::DeviceCommand& operation,
                       std::span<const uint32_t> ids, uint8_t flag) const {
    return packet::Execute(async_handler_, conn, device_id, operation,
                           recordlist::IdListArgs(ids, {.code = flag, .param1 = std::nullopt}))
        .status();
  }

  packet::AsyncCmdHandler& async_handler_;
};

// The process-wide handler over the process-wide transport.
DefaultDoorHandler& GetDoorHandler();

}  // namespace proto::command::door
