#include "gateway/service/access/impl/convert.h"

#include <algorithm>

#include "gateway/service/cut.h"
#include "util/conv/utf8.h"

namespace gateway::service::access::impl {

namespace data = proto::command::access::data;
namespace api = ruvo::access;

data::KXAccessGroup ToKXAccessGroup(const api::AccessGroup& group) {
  data::KXAccessGroup g;
  const size_t n = CutWithWarning(group.levelids_size(), data::kMaxLevelsInGroup,
                                  "Too many access levels for the access group %d: %d > %d", group.id());
  g.ID = group.id();
  g.Name = group.name();
  g.NumAccessLevels = static_cast<uint8_t>(n);
  std::copy_n(group.levelids().begin(), n, g.AccessLevels.begin());
  return g;
}

data::KXAccessLevel ToKXAccessLevel(const api::AccessLevel& level) {
  data::KXAccessLevel l;
  const size_t n = CutWithWarning(level.doorschedules_size(), data::kMaxSchedulesInLevel,
                                  "Too many schedules for the access level %d: %d > %d", level.id());
  l.ID = level.id();
  l.Name = level.name();
  l.NumDoorSchedules = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const api::DoorSchedule& s = level.doorschedules(static_cast<int>(i));
    l.DoorSchedules[i] = {.DoorID = s.doorid(), .ScheduleID = s.scheduleid()};
  }
  return l;
}

data::KXFloorLevel ToKXFloorLevel(const api::FloorLevel& level) {
  data::KXFloorLevel l;
  const size_t n = CutWithWarning(level.floorschedules_size(), data::kMaxSchedulesInLevel,
                                  "Too many schedules for the floor level %d: %d > %d", level.id());
  l.ID = level.id();
  l.Name = level.name();
  l.NumFloorSchedules = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const api::FloorSchedule& s = level.floorschedules(static_cast<int>(i));
    l.FloorSchedules[i] = {
        .LiftID = s.liftid(), .FloorIndex = static_cast<uint16_t>(s.floorindex()), .ScheduleID = s.scheduleid()};
  }
  return l;
}

// A count beyond its array (refused by the handler's read check) is clamped.

api::AccessGroup ToAccessGroup(const data::KXAccessGroup& group) {
  api::AccessGroup g;
  g.set_id(group.ID);
  g.set_name(util::conv::ToValidUTF8(group.Name));
  const size_t n = std::min<size_t>(group.NumAccessLevels, group.AccessLevels.size());
  g.mutable_levelids()->Add(group.AccessLevels.begin(), group.AccessLevels.begin() + n);
  return g;
}

api::AccessLevel ToAccessLevel(const data::KXAccessLevel& level) {
  api::AccessLevel l;
  l.set_id(level.ID);
  l.set_name(util::conv::ToValidUTF8(level.Name));
  const size_t n = std::min<size_t>(level.NumDoorSchedules, level.DoorSchedules.size());
  for (size_t i = 0; i < n; ++i) {
    api::DoorSchedule* s = l.add_doorschedules();
    s->set_doorid(level.DoorSchedules[i].DoorID);
    s->set_scheduleid(level.DoorSchedules[i].ScheduleID);
  }
  return l;
}

api::FloorLevel ToFloorLevel(const data::KXFloorLevel& level) {
  api::FloorLevel l;
  l.set_id(level.ID);
  l.set_name(util::conv::ToValidUTF8(level.Name));
  const size_t n = std::min<size_t>(level.NumFloorSchedules, level.FloorSchedules.size());
  for (size_t i = 0; i < n; ++i) {
    api::FloorSchedule* s = l.add_floorschedules();
    s->set_liftid(level.FloorSchedules[i].LiftID);
    s->set_floorindex(level.FloorSchedules[i].FloorIndex);
    s->set_scheduleid(level.FloorSchedules[i].ScheduleID);
  }
  return l;
}

}  // namespace gateway::service::access::impl
