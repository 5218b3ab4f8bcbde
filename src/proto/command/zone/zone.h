#pragma once

// The zone command layer: one handler through which every zone service
// reaches its devices. A kind of zone is data, a tag type with its record
// type and its ZoneKind descriptor:
//
//   struct APB {
//     using Record = data::KXAntiPassbackZone;
//     static constexpr ZoneKind<Record> kKind{
//         .records = {.list = {.set = Command::KX_CMD_SET_APB_ZONE, ...texts...},
//                     .check = CheckAPBZone},
//         .zone_type = data::kZoneAPB,
//         .clear = Command::KX_CMD_CLEAR_APB_ACCESS_RECORD,
//         .alarm = Command::KX_CMD_SET_APB_ZONE_ALARM};
//   };
//
// and ZoneHandler's operations are indexed by the tag:
//
//   handler.Add<APB>(conn, device_id, records);
//   handler.Get<APB>(conn, device_id);
//   handler.Clear<APB>(conn, device_id, zone_id, user_ids);   // kinds with a clear code
//   handler.SetArm<Intrusion>(conn, device_id, zone_ids, true);  // kinds with an arm code
//   handler.GetStatus(conn, device_id, zone_type, zone_ids);
//
// Add and Get are the record-list forms (proto/command/recordlist): Add sends
// all records in one command (Param1 = their number), Get reads the whole
// list (Code 1) and decodes it with the kind's decoder (fixed-size records by
// default, or the kind's own for records of variable length), refusing the
// whole reply when a record fails the kind's check. Delete, DeleteAll, Clear,
// ClearAll, SetAlarm and SetArm are the common forms (common/common.h), the
// status query is status/status.h. No zone command has a Multi form.
//
// Stateless: every operation blocks its calling thread for its exchange (never
// call it on a device I/O thread), any number at once.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/recordlist/record_list.h"
#include "proto/command/zone/common/common.h"
#include "proto/command/zone/data/zone.h"
#include "proto/command/zone/status/status.h"

namespace proto::command::zone {

// The device side of one kind of zone.
template <typename R>
struct ZoneKind {
  // The Add, Get and Delete codes, their texts, the read-side check and,
  // for records of variable length, the kind's own encoder and decoder.
  recordlist::RecordKind<R> records;
  uint8_t zone_type = 0;  // the status query's Param2
  Command clear{};        // clear of anti-passback records; none when unset
  Command alarm{};        // set alarm
  Command arm{};          // arm or disarm; none when unset
};

template <typename K>
concept ZoneKindTag = requires {
  typename K::Record;
  { K::kKind } -> std::convertible_to<const ZoneKind<typename K::Record>&>;
};
template <typename K>
concept ClearableZone = ZoneKindTag<K> && (K::kKind.clear != Command{});
template <typename K>
concept ArmableZone = ZoneKindTag<K> && (K::kKind.arm != Command{});

class ZoneHandler {
 public:
  explicit ZoneHandler(packet::AsyncCmdHandler& async_handler)
      : common(async_handler), status(async_handler), async_handler_(async_handler) {}

  template <ZoneKindTag K>
  recordlist::RecordListHandler<typename K::Record> Records() const {
    return {async_handler_, K::kKind.records};
  }

  template <ZoneKindTag K>
  absl::Status Add(const packet::ConnPtr& conn, uint32_t device_id,
                   std::span<const typename K::Record> records) const {
    return Records<K>().Add(conn, device_id, records);
  }
  template <ZoneKindTag K>
  absl::StatusOr<std::vector<typename K::Record>> Get(const packet::ConnPtr& conn, uint32_t device_id) const {
    return Records<K>().Get(conn, device_id);
  }
  template <ZoneKindTag K>
  absl::Status Delete(const packet::ConnPtr& conn, uint32_t device_id, std::span<const uint32_t> zone_ids) const {
    return common.Delete(conn, device_id, K::kKind.records.list.del, zone_ids);
  }
  template <ZoneKindTag K>
  absl::Status DeleteAll(const packet::ConnPtr& conn, uint32_t device_id) const {
    return common.DeleteAll(conn, device_id, K::kKind.records.list.del);
  }
  template <ClearableZone K>
  absl::Status Clear(const packet::ConnPtr& conn, uint32_t device_id, uint32_t zone_id,
                     std::span<const std::string> user_ids) const {
    return common.Clear(conn, device_id, K::kKind.clear, zone_id, user_ids);
  }
  template <ClearableZone K>
  absl::Status ClearAll(const packet::ConnPtr& conn, uint32_t device_id, uint32_t zone_id) const {
    return common.ClearAll(conn, device_id, K::kKind.clear, zone_id);
  }
  template <ZoneKindTag K>
  absl::Status SetAlarm(const packet::ConnPtr& conn, uint32_t device_id, std::span<const uint32_t> zone_ids,
                        bool alarmed) const {
    return common.SetFlag(conn, device_id, K::kKind.alarm, zone_ids, alarmed);
  }
  template <ArmableZone K>
  absl::Status SetArm(const packet::ConnPtr& conn, uint32_t device_id, std::span<const uint32_t> zone_ids,
                      bool armed) const {
    return common.SetFlag(conn, device_id, K::kKind.arm, zone_ids, armed);
  }

  absl::StatusOr<std::vector<data::KXZoneStatus>> GetStatus(const packet::ConnPtr& conn, uint32_t device_id,
                                                            uint8_t zone_type,
                                                            std::span<const uint32_t> zone_ids) const {
    return status.Get(conn, device_id, zone_type, zone_ids);
  }

  const ZoneCommonHandler common;
  const ZoneStatusHandler status;

 private:
  packet::AsyncCmdHandler& async_handler_;
};

// The process-wide handler over the process-wide transport.
const ZoneHandler& GetZoneHandler();

}  // namespace proto::command::zone
