// Record-list replies of the Access and Schedule services: the joined reply
// decoded into records back to back, each record through its kind's check
// (as a read does), then turned into its API message. Each record type also
// gets its byte round trip.

#include "fuzz/fuzz_target.h"
#include "google/protobuf/text_format.h"
#include "gateway/service/access/impl/convert.h"
#include "gateway/service/operator/impl/convert.h"
#include "gateway/service/schedule/impl/convert.h"
#include "proto/command/access/access.h"
#include "proto/command/recordlist/record_list.h"
#include "proto/command/operator/operator.h"
#include "proto/command/schedule/schedule.h"

namespace access_impl = gateway::service::access::impl;
namespace schedule_impl = gateway::service::schedule::impl;
using proto::command::access::kAccessGroupKind;
using proto::command::access::kAccessLevelKind;
using proto::command::access::kFloorLevelKind;
using proto::command::schedule::kHolidayGroupKind;
using proto::command::schedule::kScheduleKind;

// The access and schedule record types each get their own byte round trip here, apart from the
// list targets below that join several of them.
FUZZ_RECORD(proto::command::access::data::KXAccessGroup);
FUZZ_RECORD(proto::command::access::data::KXAccessLevel);
FUZZ_RECORD(proto::command::access::data::KXFloorLevel);
FUZZ_RECORD(proto::command::schedule::data::KXSchedule);
FUZZ_RECORD(proto::command::schedule::data::KXHolidayGroup);

namespace {

// A read of one list: records that decode and pass the check become API
// messages, which must parse again.
template <typename R, typename Message>
void ReadList(fuzz::Input data, const proto::command::recordlist::RecordKind<R>& kind,
              Message (*to_api)(const R&)) {
  // DecodeRecords splits the whole reply into records; a reply it refuses ends the run, as a read
  // would refuse it.
  absl::StatusOr<std::vector<R>> records = proto::command::recordlist::DecodeRecords<R>(data);
  if (!records.ok()) {
    return;
  }
  // A list that decodes must have used every byte, with no partial tail dropped. For example, if
  // the wire size were 40, an 80-byte reply gives 2 records and an 83-byte reply must not decode.
  FUZZ_CHECK(records->size() * util::conv::WireSize<R>() == data.size());
  for (const R& record : *records) {
    // A kind without a check lets every decoded record through. One failing record ends the read
    // before any record is converted, so the converters only see lists whose every record passed.
    if (kind.check != nullptr && !kind.check(record).ok()) {
      return;
    }
  }
  // Conversion runs in a second pass, only after the whole list has passed its checks.
  for (const R& record : *records) {
    fuzz::CheckParses(to_api(record));
  }
}

// Two records made from API messages by the gateway's own encoder, a list
// cut inside its second record, and the bytes of the type's plain seeds.
template <typename R, typename Message>
std::vector<fuzz::Bytes> ListSeeds(R (*to_device)(const Message&), const Message& first, const Message& second) {
  // Both messages go through the gateway's encoder for the type, so the seeds hold bytes that the
  // gateway itself would send.
  const std::vector<R> records{to_device(first), to_device(second)};
  // EncodeRecords writes the two records back to back, so the list is twice the record's wire size
  // long.
  const proto::packet::SharedBytes encoded = proto::command::recordlist::EncodeRecords<R>(records);
  fuzz::Bytes both(encoded.span().begin(), encoded.span().end());
  // Dropping the last 3 bytes leaves 2W−3 bytes for wire size W, such as 77 for W = 40, which is
  // no whole number of records.
  fuzz::Bytes cut(both.begin(), both.end() - 3);
  // The type's plain record seeds come first, and the two list seeds are appended after them.
  std::vector<fuzz::Bytes> seeds = fuzz::RecordSeeds<R>();
  seeds.push_back(both);
  seeds.push_back(cut);
  return seeds;
}

// Parses text-format protobuf into a message. A seed text that does not parse fails FUZZ_CHECK, so
// a broken seed stops the target instead of seeding an empty message.
template <typename Message>
Message Parsed(const char* text) {
  Message m;
  FUZZ_CHECK(google::protobuf::TextFormat::ParseFromString(text, &m));
  return m;
}

}  // namespace

// Each target pairs a record kind, whose check the read applies, with the converter that makes the
// API message.
FUZZ_TARGET(access_group_list) { ReadList(data, kAccessGroupKind, &access_impl::ToAccessGroup); }
FUZZ_TARGET(access_level_list) { ReadList(data, kAccessLevelKind, &access_impl::ToAccessLevel); }
FUZZ_TARGET(floor_level_list) { ReadList(data, kFloorLevelKind, &access_impl::ToFloorLevel); }
FUZZ_TARGET(schedule_list) { ReadList(data, kScheduleKind, &schedule_impl::ToScheduleInfo); }
FUZZ_TARGET(holiday_group_list) { ReadList(data, kHolidayGroupKind, &schedule_impl::ToHolidayGroup); }
// The operator list takes its kind and converter from the operators namespaces, not from the
// access or schedule ones.
FUZZ_TARGET(operator_list) { ReadList(data, proto::command::operators::kOperatorKind, &gateway::service::operators::impl::ToOperator); }

// The second group's name holds a two-byte UTF-8 character written as octal escapes, so a
// non-ASCII name reaches the encoder and the converter.
FUZZ_SEEDS(access_group_list) {
  using M = ruvo::access::AccessGroup;
  return ListSeeds(&access_impl::ToKXAccessGroup, Parsed<M>("ID: 1 name: 'front' levelIDs: [1, 2, 3]"),
                   Parsed<M>("ID: 2 name: 'caf\\303\\251'"));
}
// The second level has a door schedule with no scheduleID, so a zero schedule ID goes through the
// encoder.
FUZZ_SEEDS(access_level_list) {
  using M = ruvo::access::AccessLevel;
  return ListSeeds(&access_impl::ToKXAccessLevel,
                   Parsed<M>("ID: 1 name: 'day' doorSchedules { doorID: 5 scheduleID: 1 }"),
                   Parsed<M>("ID: 2 doorSchedules { doorID: 6 scheduleID: 2 } doorSchedules { doorID: 7 }"));
}
// The second floor level puts a floor index above 65535 and a left-out schedule ID through the
// encoder.
FUZZ_SEEDS(floor_level_list) {
  using M = ruvo::access::FloorLevel;
  return ListSeeds(&access_impl::ToKXFloorLevel,
                   Parsed<M>("ID: 1 name: 'lobby' floorSchedules { liftID: 3 floorIndex: 2 scheduleID: 1 }"),
                   Parsed<M>("ID: 2 floorSchedules { liftID: 4 floorIndex: 70000 }"));
}
// The first schedule has an empty day schedule and a holiday period with no startTime. The second
// has a daily schedule with a negative startTime.
FUZZ_SEEDS(schedule_list) {
  using M = ruvo::schedule::ScheduleInfo;
  return ListSeeds(&schedule_impl::ToKXSchedule,
                   Parsed<M>("ID: 1 name: 'week' weekly { daySchedules { periods { startTime: 540 endTime: 1020 } } "
                             "daySchedules {} } holidays { groupID: 1 daySchedule { periods { endTime: 60 } } }"),
                   Parsed<M>("ID: 2 daily { startDate: 10 daySchedules { periods { startTime: -1 endTime: 5 } } }"));
}
// The first group has a holiday with date 0 and no recurrence. The second group sets only its ID.
FUZZ_SEEDS(holiday_group_list) {
  using M = ruvo::schedule::HolidayGroup;
  return ListSeeds(&schedule_impl::ToKXHolidayGroup,
                   Parsed<M>("ID: 1 name: 'public' holidays { date: 359 recurrence: RECUR_YEARLY } holidays { date: 0 }"),
                   Parsed<M>("ID: 2"));
}
// The second operator gives its level as the bare number 7 rather than a named value, and a user
// ID with a non-ASCII character.
FUZZ_SEEDS(operator_list) {
  using M = ruvo::auth::Operator;
  return ListSeeds(&gateway::service::operators::impl::ToKXOperator, Parsed<M>("userID: 'op1' level: OPERATOR_LEVEL_ADMIN"),
                   Parsed<M>("userID: 'caf\\303\\251' level: 7"));
}
