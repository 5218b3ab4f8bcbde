#pragma once

// The InterlockZone service (ruvo.interlock_zone.InterlockZone): interlock
// zones of one device, their alarm and status (see
// gateway/service/zone/zone_impl.h). Add refuses a zone with more than 4
// inputs, 8 outputs or 4 doors, in that order. Numbers keep their low bytes
// (a duration of 70000 is stored as 4464, a port of 300 as 44); every output
// is read back, whatever its action's device ID; an output without an action
// is written as zeros.

#include "gateway/service/zone/zone_impl.h"
#include "orvelin/service/interlock_zone/interlock_zone.pb.h"
#include "proto/command/zone/interlock/interlock.h"

namespace gateway::service::zone::interlock::impl {

inline constexpr std::size_t kMaxInterlockInputs = 4;
inline constexpr std::size_t kMaxInterlockOutputs = 8;
inline constexpr std::size_t kMaxInterlockDoors = 4;

struct InterlockService {
  using Kind = proto::command::zone::Interlock;
  struct Messages {
    GATEWAY_ZONE_MESSAGES(::ruvo::interlock_zone);
  };
  using Zone = ::ruvo::interlock_zone::ZoneInfo;

  static constexpr LimitRow<Zone> kLimits[] = {
      {"Too many inputs", kMaxInterlockInputs, [](const Zone& z) { return z.inputs_size(); }},
      {"Too many outputs", kMaxInterlockOutputs, [](const Zone& z) { return z.outputs_size(); }},
      {"Too many doors", kMaxInterlockDoors, [](const Zone& z) { return z.doorids_size(); }},
  };

  static Kind::Record ToRecord(const Zone& zone);
  static Zone FromRecord(const Kind::Record& record);
};

using DefaultInterlockImpl = ZoneImpl<InterlockService>;

}  // namespace gateway::service::zone::interlock::impl
