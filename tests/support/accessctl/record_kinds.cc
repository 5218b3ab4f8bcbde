/*
 * Builds the per-kind call table. Five sample builders make a record from an index, and Samples
 * turns one into a generator of records 1..n. RECORD_KIND_CALLS fills a KindCase's call fields by
 * pasting the kind's suffix into the request, response and RPC names of its service stub. Kinds
 * lists each kind once with its commands, wire size and byte patches. Read results go through
 * Serialised, so they compare byte for byte with samples(n), which are the same records add sends.
 */
#include "support/accessctl/record_kinds.h"

namespace accesstest {

namespace acc = ruvo::access;
namespace sch = ruvo::schedule;
using AccessStub = acc::Access::Stub;
using ScheduleStub = sch::Schedule::Stub;

// Group i gets id 100 + i and the level IDs i and i + 1; for i = 3 that is id 103 with levels 3
// and 4, so no two indices share an id.
acc::AccessGroup SampleGroup(int i) {
  acc::AccessGroup g;
  g.set_id(100 + i);
  g.set_name("Group " + std::to_string(i));
  g.add_levelids(i);
  g.add_levelids(i + 1);
  return g;
}

// One door schedule per level, door i on schedule i + 10, so i = 2 gives id 202, door 2, schedule
// 12.
acc::AccessLevel SampleLevel(int i) {
  acc::AccessLevel l;
  l.set_id(200 + i);
  l.set_name("Level " + std::to_string(i));
  acc::DoorSchedule* d = l.add_doorschedules();
  d->set_doorid(i);
  d->set_scheduleid(i + 10);
  return l;
}

// Lift i and floor index i + 2 vary with the index, but every index uses schedule 1; i = 1 gives
// id 301, lift 1, floor 3.
acc::FloorLevel SampleFloorLevel(int i) {
  acc::FloorLevel l;
  l.set_id(300 + i);
  l.set_name("Floors " + std::to_string(i));
  acc::FloorSchedule* f = l.add_floorschedules();
  f->set_liftid(i);
  f->set_floorindex(i + 2);
  f->set_scheduleid(1);
  return l;
}

sch::ScheduleInfo SampleSchedule(int i) {
  sch::ScheduleInfo s;
  s.set_id(400 + i);
  s.set_name("Schedule " + std::to_string(i));
  // Seven weekly day schedules with one period each: day d runs from d * 60 to d * 60 + i, so i =
  // 2 and d = 3 give 180 to 182, and the period length i keeps indices apart.
  for (int d = 0; d < 7; ++d) {
    sch::TimePeriod* p = s.mutable_weekly()->add_dayschedules()->add_periods();
    p->set_starttime(d * 60);
    p->set_endtime(d * 60 + i);
  }
  // One holiday schedule whose group ID is the index; its only period sets just an end time of -1,
  // leaving the start unset.
  sch::HolidaySchedule* h = s.add_holidays();
  h->set_groupid(i);
  h->mutable_dayschedule()->add_periods()->set_endtime(-1);
  return s;
}

// Holiday group i has id 500 + i and two holidays on consecutive date values, each recurring
// yearly; only the id and name differ between indices.
sch::HolidayGroup SampleHolidayGroup(int i) {
  sch::HolidayGroup g;
  g.set_id(500 + i);
  g.set_name("Holidays " + std::to_string(i));
  for (int d = 0; d < 2; ++d) {
    sch::Holiday* h = g.add_holidays();
    h->set_date(20260101 + d);
    h->set_recurrence(sch::RECUR_YEARLY);
  }
  return g;
}

namespace {

// Serialises each record of a repeated field on its own, in order, so read results become a
// Records list comparable element by element; an empty field gives an empty vector.
template <typename List>
Records Serialised(const List& list) {
  Records out;
  for (const auto& r : list) {
    out.push_back(r.SerializeAsString());
  }
  return out;
}

// Wraps a sample builder into the KindCase samples generator. It yields records 1..n in the same
// loop that add runs, so samples(n) equals what add(g, id, n) sent; n of 0 or less gives no
// records.
template <typename Sample>
std::function<Records(int)> Samples(Sample sample) {
  // The builder is captured by value, so the returned function does not depend on the argument
  // outliving the call.
  return [sample](int n) {
    Records out;
    for (int i = 1; i <= n; ++i) {
      out.push_back(sample(i).SerializeAsString());
    }
    return out;
  };
}

}  // namespace

// One kind's seven calls. `Suf` is the RPC names' kind suffix (empty for the
// first kind of a service), `GetName` its read RPC, `list` and `ids` the
// request fields.
#define RECORD_KIND_CALLS(ns, StubT, stub_member, Suf, GetName, list, ids, Sample)                               \
  .samples = Samples(Sample),                                                                                   \
  .read = [](AccessGraph& g, uint32_t id, Records* out) {                                                       \
    ns::GetName##Request r;                                                                                     \
    r.set_deviceid(id);                                                                                         \
    ns::GetName##Response resp;                                                                                 \
    grpc::Status s = Invoke(*g.stub_member, &StubT::GetName, r, &resp);                                         \
    *out = Serialised(resp.list());                                                                             \
    return s;                                                                                                   \
  },                                                                                                            \
  .add = [](AccessGraph& g, uint32_t id, int n) {                                                               \
    ns::Add##Suf##Request r;                                                                                    \
    r.set_deviceid(id);                                                                                         \
    for (int i = 1; i <= n; ++i) *r.add_##list() = Sample(i);                                                   \
    ns::Add##Suf##Response resp;                                                                                \
    return Invoke(*g.stub_member, &StubT::Add##Suf, r, &resp);                                                  \
  },                                                                                                            \
  .remove = [](AccessGraph& g, uint32_t id, const Ids& list_ids) {                                              \
    ns::Delete##Suf##Request r;                                                                                 \
    r.set_deviceid(id);                                                                                         \
    r.mutable_##ids()->Add(list_ids.begin(), list_ids.end());                                                   \
    ns::Delete##Suf##Response resp;                                                                             \
    return Invoke(*g.stub_member, &StubT::Delete##Suf, r, &resp);                                               \
  },                                                                                                            \
  .remove_all = [](AccessGraph& g, uint32_t id) {                                                               \
    ns::DeleteAll##Suf##Request r;                                                                              \
    r.set_deviceid(id);                                                                                         \
    ns::DeleteAll##Suf##Response resp;                                                                          \
    return Invoke(*g.stub_member, &StubT::DeleteAll##Suf, r, &resp);                                            \
  },                                                                                                            \
  .add_multi = [](AccessGraph& g, const Ids& devices, int n) {                                                  \
    ns::Add##Suf##MultiRequest r;                                                                               \
    r.mutable_deviceids()->Add(devices.begin(), devices.end());                                                 \
    for (int i = 1; i <= n; ++i) *r.add_##list() = Sample(i);                                                   \
    ns::Add##Suf##MultiResponse resp;                                                                           \
    return Invoke(*g.stub_member, &StubT::Add##Suf##Multi, r, &resp);                                           \
  },                                                                                                            \
  .remove_multi = [](AccessGraph& g, const Ids& devices, const Ids& list_ids) {                                 \
    ns::Delete##Suf##MultiRequest r;                                                                            \
    r.mutable_deviceids()->Add(devices.begin(), devices.end());                                                 \
    r.mutable_##ids()->Add(list_ids.begin(), list_ids.end());                                                   \
    ns::Delete##Suf##MultiResponse resp;                                                                        \
    return Invoke(*g.stub_member, &StubT::Delete##Suf##Multi, r, &resp);                                       \
  },                                                                                                            \
  .remove_all_multi = [](AccessGraph& g, const Ids& devices) {                                                  \
    ns::DeleteAll##Suf##MultiRequest r;                                                                         \
    r.mutable_deviceids()->Add(devices.begin(), devices.end());                                                 \
    ns::DeleteAll##Suf##MultiResponse resp;                                                                     \
    return Invoke(*g.stub_member, &StubT::DeleteAll##Suf##Multi, r, &resp);                                     \
  }

// Each entry's designated initializers follow KindCase's member order, as C++20 requires, which is
// why RECORD_KIND_CALLS, supplying samples through remove_all_multi, comes last. The first kind of
// each service passes an empty suffix, so AccessGroup gets Add, Delete, DeleteAll and their Multi
// forms, while AccessLevel gets AddLevel, DeleteLevel and so on. The read RPC is passed on its own
// because its name does not follow the suffix.
std::vector<KindCase> Kinds() {
  // Every kind but Schedule has one patch setting byte 148 to 129. Schedule's five patches follow
  // the cases in the comment above, in order. Their offsets work out to 296 for the weekly day,
  // 2296 for the day past NumDays (with bytes 148 and 156 set first) and 2408 for the unused
  // holiday schedule, all inside its 2432-byte record.
  return {
      {.name = "AccessGroup", .label = "access group",
       .set = Command::KX_CMD_SET_ACCESS_GROUP, .get = Command::KX_CMD_GET_ACCESS_GROUP,
       .del = Command::KX_CMD_DEL_ACCESS_GROUP, .size = 664,
       .over_counts = {{{148, 129}}},
       RECORD_KIND_CALLS(acc, AccessStub, stub, , GetList, groups, groupids, SampleGroup)},
      {.name = "AccessLevel", .label = "access level",
       .set = Command::KX_CMD_SET_ACCESS_LEVEL, .get = Command::KX_CMD_GET_ACCESS_LEVEL,
       .del = Command::KX_CMD_DEL_ACCESS_LEVEL, .size = 1176,
       .over_counts = {{{148, 129}}},
       RECORD_KIND_CALLS(acc, AccessStub, stub, Level, GetLevelList, levels, levelids, SampleLevel)},
      {.name = "FloorLevel", .label = "floor level",
       .set = Command::KX_CMD_SET_FLOOR_LEVEL, .get = Command::KX_CMD_GET_FLOOR_LEVEL,
       .del = Command::KX_CMD_DEL_FLOOR_LEVEL, .size = 1688,
       .over_counts = {{{148, 129}}},
       RECORD_KIND_CALLS(acc, AccessStub, stub, FloorLevel, GetFloorLevelList, levels, levelids, SampleFloorLevel)},
      // Schedule: NumHolidaySchedules 5; a weekly day with 6 periods; a daily
      // schedule of 91 days; a daily day beyond NumDays with 6 periods; an
      // unused holiday schedule with 6 periods.
      {.name = "Schedule", .label = "schedule",
       .set = Command::KX_CMD_SET_SCHEDULE, .get = Command::KX_CMD_GET_SCHEDULE,
       .del = Command::KX_CMD_DEL_SCHEDULE, .size = 2432,
       .over_counts = {{{149, 5}}, {{152 + 24 * 6, 6}}, {{148, 1}, {156, 91}},
                       {{148, 1}, {156, 1}, {160 + 24 * 89, 6}}, {{2320 + 28 * 3 + 4, 6}}},
       RECORD_KIND_CALLS(sch, ScheduleStub, schedule_stub, , GetList, schedules, scheduleids, SampleSchedule)},
      {.name = "HolidayGroup", .label = "holiday group",
       .set = Command::KX_CMD_SET_HOLIDAY_GROUP, .get = Command::KX_CMD_GET_HOLIDAY_GROUP,
       .del = Command::KX_CMD_DEL_HOLIDAY_GROUP, .size = 1176,
       .over_counts = {{{148, 129}}},
       RECORD_KIND_CALLS(sch, ScheduleStub, schedule_stub, Holiday, GetHolidayList, groups, groupids,
                         SampleHolidayGroup)},
  };
}

#undef RECORD_KIND_CALLS

}  // namespace accesstest
