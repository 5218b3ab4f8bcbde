#pragma once

// The lift command handler: lift configurations and lift status as record
// lists (see proto/command/recordlist/record_list.h), the lift alarm command
// (u32 lift IDs, Code = the alarm flags, Param1 = the number of IDs) and the
// three floor commands (u16 floor indexes with no count, Code = the floor
// flags, Param1 = the lift ID; the device counts the indexes from the payload
// size). Lists go to the device as given, an empty one with no payload; the
// device's result, or the transport's error, comes back unchanged. A read
// refuses a lift with more than 16 approval groups and a status with more
// than 255 floors, like a reply that ends inside a record. Lifts have no
// multi-device form.

#include <cstdint>
#include <span>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/lift/data/lift.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/command/recordlist/record_list.h"

namespace proto::command::lift {

absl::Status CheckLift(const data::KXLift& lift);
absl::Status CheckLiftStatus(const data::KXLiftStatus& status);

using proto::packet::Command;
using recordlist::RecordKind;

inline constexpr RecordKind<data::KXLift> kLiftKind{
    .list = {.set = Command::KX_CMD_SET_LIFT,
             .get = Command::KX_CMD_GET_LIFT,
             .del = Command::KX_CMD_DEL_LIFT,
             .read_failure = "Cannot get lift",
             .bad_data = "Invalid lift data",
             .count_label = "Lift List",
             .get_header = "Get lift",
             .add_header = "Add lift"},
    .check = CheckLift};
// Read only.
inline constexpr RecordKind<data::KXLiftStatus> kLiftStatusKind{
    .list = {.get = Command::KX_CMD_GET_LIFT_STATUS,
             .read_failure = "Cannot get lift status",
             .bad_data = "Invalid lift status data",
             .count_label = "Lift status list"},
    .check = CheckLiftStatus};

// The lift operations: device commands whose payload is the lift-ID list
// (alarm) or the floor-index list (floors).
inline constexpr packet::DeviceCommand kSetLiftAlarm{.command = Command::KX_CMD_SET_LIFT_ALARM};
inline constexpr packet::DeviceCommand kActivateFloor{.command = Command::KX_CMD_ACTIVATE_FLOOR};
inline constexpr packet::DeviceCommand kDeactivateFloor{.command = Command::KX_CMD_DEACTIVATE_FLOOR};
inline constexpr packet::DeviceCommand kReleaseFloor{.command = Command::KX_CMD_RELEASE_FLOOR};

// Stateless, shared by every caller.
class DefaultLiftHandler final {
 public:
  explicit DefaultLiftHandler(packet::AsyncCmdHandler& async_handler)
      : lifts(async_handler, kLiftKind), status(async_handler, kLiftStatusKind), async_handler_(async_handler) {}

  // The device's lifts; each used floor slot logged at debug level.
  absl::StatusOr<std::vector<data::KXLift>> Get(const packet::ConnPtr& conn, uint32_t device_id) const;
  // The device's lift status records; each record and floor logged at debug level.
  absl::StatusOr<std::vector<data::KXLiftStatus>> GetStatus(const packet::ConnPtr& conn, uint32_t device_id) const;

  absl::Status SetAlarm(const packet::ConnPtr& conn, uint32_t device_id, std::span<const uint32_t> lift_ids,
                        uint8_t flags) const {
    return Operate(conn, device_id, kSetLiftAlarm,
                   recordlist::IdListArgs(lift_ids, {.code = flags, .param1 = std::nullopt}));
  }
  absl::Status Activate(const packet::ConnPtr& conn, uint32_t device_id, uint32_t lift_id,
                        std::span<const uint16_t> floors, uint8_t flags) const {
    return Operate(conn, device_id, kActivateFloor, FloorArgs(lift_id, floors, flags));
  }
  absl::Status Deactivate(const packet::ConnPtr& conn, uint32_t device_id, uint32_t lift_id,
                          std::span<const uint16_t> floors, uint8_t flags) const {
    return Operate(conn, device_id, kDeactivateFloor, FloorArgs(lift_id, floors, flags));
  }
  absl::Status Release(const packet::ConnPtr& conn, uint32_t device_id, uint32_t lift_id,
                       std::span<const uint16_t> floors, uint8_t flags) const {
    return Operate(conn, device_id, kReleaseFloor, FloorArgs(lift_id, floors, flags));
  }

  const recordlist::RecordListHandler<data::KXLift> lifts;
  const recordlist::RecordListHandler<data::KXLiftStatus> status;

 private:
  static packet::CommandArgs FloorArgs(uint32_t lift_id, std::span<const uint16_t> floors, uint8_t flags) {
    return recordlist::IdListArgs(floors, {.code = flags, .param1 = lift_id});
  }
  absl::Status Operate(const packet::ConnPtr& conn, uint32_t device_id, const packet::DeviceCommand& operation,
                       const packet::CommandArgs& args) const {
    return packet::Execute(async_handler_, conn, device_id, operation, args).status();
  }

  packet::AsyncCmdHandler& async_handler_;
};

// The process-wide handler over the process-wide transport.
DefaultLiftHandler& GetLiftHandler();

}  // namespace proto::command::lift
