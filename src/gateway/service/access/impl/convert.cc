/*
 * Converts between ruvo::access messages and the fixed-size device records in both directions.
 * Outbound, each ToKX function copies id and name and fills the record's array through
 * common::CutInto. It hands CutInto the API list, the array, a per-item mapping and a warning
 * format with the record id, and stores its return as the count. Inbound, each To function copies
 * the id, passes the name through ToValidUTF8 and copies only the first count entries.
 */
#include "gateway/service/access/impl/convert.h"

#include "gateway/service/common/cut.h"
#include "util/conv/utf8.h"

namespace gateway::service::access::impl {

namespace data = proto::command::access::data;
namespace api = ruvo::access;

data::KXAccessGroup ToKXAccessGroup(const api::AccessGroup& group) {
  data::KXAccessGroup g;
  g.ID = group.id();
  g.Name = group.name();
  // The count field is a uint8_t, so CutInto's return is narrowed to 8 bits; level ids are mapped
  // unchanged.
  g.NumAccessLevels = static_cast<uint8_t>(common::CutInto(group.levelids(), g.AccessLevels, [](uint32_t id) { return id; },
                                                   "Too many access levels for the access group %d: %d > %d",
                                                   group.id()));
  return g;
}

data::KXAccessLevel ToKXAccessLevel(const api::AccessLevel& level) {
  data::KXAccessLevel l;
  l.ID = level.id();
  l.Name = level.name();
  l.NumDoorSchedules = static_cast<uint8_t>(common::CutInto(
      level.doorschedules(), l.DoorSchedules,
      [](const api::DoorSchedule& s) { return data::KXDoorSchedule{.DoorID = s.doorid(), .ScheduleID = s.scheduleid()}; },
      "Too many schedules for the access level %d: %d > %d", level.id()));
  return l;
}

data::KXFloorLevel ToKXFloorLevel(const api::FloorLevel& level) {
  data::KXFloorLevel l;
  l.ID = level.id();
  l.Name = level.name();
  l.NumFloorSchedules = static_cast<uint8_t>(common::CutInto(
      level.floorschedules(), l.FloorSchedules,
      [](const api::FloorSchedule& s) {
        return data::KXFloorSchedule{.LiftID = s.liftid(),
                                     .FloorIndex = static_cast<uint16_t>(s.floorindex()),
                                     .ScheduleID = s.scheduleid()};
      },
      "Too many schedules for the floor level %d: %d > %d", level.id()));
  return l;
}

api::AccessGroup ToAccessGroup(const data::KXAccessGroup& group) {
  api::AccessGroup g;
  g.set_id(group.ID);
  g.set_name(util::conv::ToValidUTF8(group.Name));
  // A count read from a device may exceed the array, so the smaller of the two bounds the copy: a
  // count of 200 over 128 slots copies 128.
  const size_t n = std::min<size_t>(group.NumAccessLevels, group.AccessLevels.size());
  g.mutable_levelids()->Add(group.AccessLevels.begin(), group.AccessLevels.begin() + n);
  return g;
}

api::AccessLevel ToAccessLevel(const data::KXAccessLevel& level) {
  api::AccessLevel l;
  l.set_id(level.ID);
  l.set_name(util::conv::ToValidUTF8(level.Name));
  // AddFirst receives the stored count; the lambda fills one DoorSchedule from one record entry.
  common::AddFirst(level.DoorSchedules, level.NumDoorSchedules, l.mutable_doorschedules(),
           [](const data::KXDoorSchedule& s, api::DoorSchedule* out) {
             out->set_doorid(s.DoorID);
             out->set_scheduleid(s.ScheduleID);
           });
  return l;
}

api::FloorLevel ToFloorLevel(const data::KXFloorLevel& level) {
  api::FloorLevel l;
  l.set_id(level.ID);
  l.set_name(util::conv::ToValidUTF8(level.Name));
  common::AddFirst(level.FloorSchedules, level.NumFloorSchedules, l.mutable_floorschedules(),
           [](const data::KXFloorSchedule& s, api::FloorSchedule* out) {
             out->set_liftid(s.LiftID);
             out->set_floorindex(s.FloorIndex);
             out->set_scheduleid(s.ScheduleID);
           });
  return l;
}

}  // namespace gateway::service::access::impl
