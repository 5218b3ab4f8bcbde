// Zone replies: the status reply decoded entry by entry, and each kind's zone
// list decoded as its read does (records back to back, each through the
// kind's count check).

#include "fuzz/fuzz_target.h"
#include "proto/command/zone/apb/apb.h"
#include "proto/command/zone/fire/fire.h"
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

}  // namespace

FUZZ_TARGET(zone_status) {
  auto entries = proto::command::zone::DecodeZoneStatus(data, {});
  FUZZ_CHECK(!entries.ok() || entries->size() * 12 == data.size());
}
FUZZ_TARGET(apb_zone_list) { ReadZones<proto::command::zone::APB>(data); }
FUZZ_TARGET(timed_apb_zone_list) { ReadZones<proto::command::zone::TimedAPB>(data); }
FUZZ_TARGET(fire_alarm_zone_list) { ReadZones<proto::command::zone::FireAlarm>(data); }
FUZZ_TARGET(scheduled_lock_zone_list) { ReadZones<proto::command::zone::ScheduledLock>(data); }

FUZZ_SEEDS(zone_status) { return {fuzz::Bytes(24, 1), fuzz::Bytes(25, 2), fuzz::Bytes(11, 0)}; }
FUZZ_SEEDS(apb_zone_list) { return ListSeeds<proto::command::zone::APB>(); }
FUZZ_SEEDS(timed_apb_zone_list) { return ListSeeds<proto::command::zone::TimedAPB>(); }
FUZZ_SEEDS(fire_alarm_zone_list) { return ListSeeds<proto::command::zone::FireAlarm>(); }
FUZZ_SEEDS(scheduled_lock_zone_list) { return ListSeeds<proto::command::zone::ScheduledLock>(); }
