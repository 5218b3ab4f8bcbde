#pragma once

// The FireAlarmZone service (ruvo.fire_zone.FireAlarmZone): fire alarm zones
// of one device, their alarm and status (see gateway/service/zone/zone_impl.h).
// Add refuses a zone with more than 32 doors, 5 actions or 8 sensors, in that
// order. A sensor's port keeps its low byte, its duration its low 16 bits.

#include "gateway/service/zone/zone_impl.h"
#include "orvelin/service/fire_zone/fire_zone.pb.h"
#include "proto/command/zone/fire/fire.h"

namespace gateway::service::zone::fire::impl {

struct FireAlarmService {
  using Kind = proto::command::zone::FireAlarm;
  struct Messages {
    GATEWAY_ZONE_MESSAGES(::ruvo::fire_zone);
  };
  using Zone = ::ruvo::fire_zone::ZoneInfo;

  static constexpr LimitRow<Zone> kLimits[] = {
      {"Too many doors", data::kMaxFireDoors, [](const Zone& z) { return z.doorids_size(); }},
      {"Too many actions", data::kMaxAlarms, [](const Zone& z) { return z.actions_size(); }},
      {"Too many sensors", data::kMaxFireSensors, [](const Zone& z) { return z.sensors_size(); }},
  };

  static Kind::Record ToRecord(const Zone& zone);
  static Zone FromRecord(const Kind::Record& record);
};

using DefaultFireAlarmImpl = ZoneImpl<FireAlarmService>;

}  // namespace gateway::service::zone::fire::impl
