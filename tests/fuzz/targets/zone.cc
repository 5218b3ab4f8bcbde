// Zone replies: the status reply decoded entry by entry, and each kind's zone
// list decoded as its read does (records back to back, each through the
// kind's count check; zones of variable length through their blob codec).

#include "fuzz/fuzz_target.h"
#include "proto/command/zone/apb/apb.h"
#include "proto/command/zone/fire/fire.h"
#include "proto/command/zone/interlock/interlock.h"
#include "proto/command/zone/intrusion/intrusion.h"
#include "proto/command/zone/lift/lift.h"
#include "proto/command/zone/lock/lock.h"
#include "proto/command/zone/status/status.h"
#include "proto/command/zone/timed/timed.h"

namespace {

template <typename K>
void ReadZones(fuzz::Input data) {
  using R = typename K::Record;
  absl::StatusOr<std::vector<R>> records = proto::command::recordlist::DecodeRecords<R>(data);
  if (!records.ok()) {
    return;
  }
  FUZZ_CHECK(records->size() * util::conv::WireSize<R>() == data.size());
  for (const R& record : *records) {
    if (!K::kKind.records.check(record).ok()) {
      return;
    }
  }
}

// The record's plain seeds, two records back to back and a list cut inside
// its second record.
template <typename K>
std::vector<fuzz::Bytes> ListSeeds() {
  std::vector<fuzz::Bytes> seeds = fuzz::RecordSeeds<typename K::Record>();
  fuzz::Bytes two = seeds[2];
  two.insert(two.end(), seeds[2].begin(), seeds[2].end());
  seeds.push_back(two);
  seeds.emplace_back(two.begin(), two.end() - 3);
  return seeds;
}


// A reply of zones of variable length, decoded as its read does: what decodes
// takes every byte, and re-encodes to bytes that decode and encode the same
// (names are trimmed once, as on any write).
template <typename K>
void ReadBlobZones(fuzz::Input data) {
  const auto& kind = K::kKind.records;
  auto zones = kind.decode(data);
  if (!zones.ok()) {
    return;
  }
  size_t size = 0;
  for (const auto& zone : *zones) {
    size += proto::command::zone::data::BlobSize(zone);
  }
  FUZZ_CHECK(size == data.size());
  const proto::packet::SharedBytes once = kind.encode(*zones);
  auto again = kind.decode(once.span());
  FUZZ_CHECK(again.ok() && again->size() == zones->size());
  const proto::packet::SharedBytes twice = kind.encode(*again);
  FUZZ_CHECK(std::equal(once.span().begin(), once.span().end(), twice.span().begin(), twice.span().end()));
}

// Two zones of every list filled, and the same cut inside the second.
template <typename K>
std::vector<fuzz::Bytes> BlobSeeds() {
  using R = typename K::Record;
  R zone;
  auto& head = zone.*R::kHead;
  std::apply([&](const auto&... list) { ((head.*list.count = 2, (zone.*list.entries).resize(2)), ...); }, R::kLists);
  const std::vector<R> zones{zone, zone};
  const proto::packet::SharedBytes bytes = K::kKind.records.encode(zones);
  fuzz::Bytes two(bytes.span().begin(), bytes.span().end());
  return {two, fuzz::Bytes(two.begin(), two.end() - 3), fuzz::Bytes(100, 1)};
}

}  // namespace

FUZZ_TARGET(zone_status) {
  auto entries = proto::command::zone::DecodeZoneStatus(data, {});
  FUZZ_CHECK(!entries.ok() || entries->size() * 12 == data.size());
}
FUZZ_TARGET(apb_zone_list) { ReadZones<proto::command::zone::APB>(data); }
FUZZ_TARGET(timed_apb_zone_list) { ReadZones<proto::command::zone::TimedAPB>(data); }
FUZZ_TARGET(fire_alarm_zone_list) { ReadZones<proto::command::zone::FireAlarm>(data); }
FUZZ_TARGET(scheduled_lock_zone_list) { ReadZones<proto::command::zone::ScheduledLock>(data); }
FUZZ_TARGET(lift_lock_zone_list) { ReadZones<proto::command::zone::LiftLock>(data); }
FUZZ_TARGET(intrusion_alarm_zone_list) { ReadBlobZones<proto::command::zone::IntrusionAlarm>(data); }
FUZZ_TARGET(interlock_zone_list) { ReadBlobZones<proto::command::zone::Interlock>(data); }

FUZZ_SEEDS(zone_status) { return {fuzz::Bytes(24, 1), fuzz::Bytes(25, 2), fuzz::Bytes(11, 0)}; }
FUZZ_SEEDS(apb_zone_list) { return ListSeeds<proto::command::zone::APB>(); }
FUZZ_SEEDS(timed_apb_zone_list) { return ListSeeds<proto::command::zone::TimedAPB>(); }
FUZZ_SEEDS(fire_alarm_zone_list) { return ListSeeds<proto::command::zone::FireAlarm>(); }
FUZZ_SEEDS(scheduled_lock_zone_list) { return ListSeeds<proto::command::zone::ScheduledLock>(); }
FUZZ_SEEDS(lift_lock_zone_list) { return ListSeeds<proto::command::zone::LiftLock>(); }
FUZZ_SEEDS(intrusion_alarm_zone_list) { return BlobSeeds<proto::command::zone::IntrusionAlarm>(); }
FUZZ_SEEDS(interlock_zone_list) { return BlobSeeds<proto::command::zone::Interlock>(); }
