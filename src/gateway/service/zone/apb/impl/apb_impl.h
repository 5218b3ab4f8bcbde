#pragma once

// The APBZone service (ruvo.apb_zone.APBZone): anti-passback zones of one
// device, their alarm and status, and the clearing of users' anti-passback
// records in a zone (see gateway/service/zone/zone_impl.h). Add refuses a
// zone with more than 64 members, 5 actions or 16 bypass groups, in that
// order. The timed kind (gateway/service/zone/timed) shares this descriptor.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gateway/service/zone/zone_impl.h"
#include "orvelin/service/apb_zone/apb_zone.pb.h"
#include "proto/command/zone/apb/apb.h"

namespace gateway::service::zone::apb::impl {

// The descriptor of an anti-passback kind: its members carry a reader type
// when the record's reader entries have one.
template <typename K, typename M, typename Z>
struct AntiPassbackService {
  using Kind = K;
  using Messages = M;
  using Zone = Z;
  using Record = typename K::Record;

  static constexpr LimitRow<Zone> kLimits[] = {
      {"Too many readers", data::kMaxAPBMembers, [](const Zone& z) { return z.members_size(); }},
      {"Too many actions", data::kMaxAlarms, [](const Zone& z) { return z.actions_size(); }},
      {"Too many bypass groups", data::kMaxBypassGroups, [](const Zone& z) { return z.bypassgroupids_size(); }},
  };

  static Record ToRecord(const Zone& zone) {
    Record z;
    z.ZoneID = zone.zoneid();
    z.Name = zone.name();
    z.Type = static_cast<uint8_t>(zone.type());
    z.Disabled = zone.disabled() ? 1 : 0;
    z.Alarmed = zone.alarmed() ? 1 : 0;
    z.ResetDuration = zone.resetduration();
    const std::size_t members = std::min<std::size_t>(zone.members_size(), z.Readers.size());
    z.NumReaders = static_cast<uint8_t>(members);
    for (std::size_t i = 0; i < members; ++i) {
      const auto& m = zone.members(static_cast<int>(i));
      z.Readers[i].DeviceID = m.deviceid();
      if constexpr (kReaderTypes) {
        z.Readers[i].Type = static_cast<uint8_t>(m.readertype());
      }
    }
    ToAlarmSlots(zone.actions(), z.Alarm);
    z.NumBypassGroups = ToIdArray(zone.bypassgroupids(), z.BypassGroupIDs);
    return z;
  }

  static Zone FromRecord(const Record& record) {
    Zone z;
    z.set_zoneid(record.ZoneID);
    z.set_name(FromName(record.Name));
    z.set_type(static_cast<decltype(z.type())>(record.Type));
    z.set_disabled(record.Disabled == 1);
    z.set_alarmed(record.Alarmed == 1);
    z.set_resetduration(record.ResetDuration);
    const std::size_t members = std::min<std::size_t>(record.NumReaders, record.Readers.size());
    for (std::size_t i = 0; i < members; ++i) {
      auto* m = z.add_members();
      m->set_deviceid(record.Readers[i].DeviceID);
      if constexpr (kReaderTypes) {
        m->set_readertype(static_cast<decltype(m->readertype())>(record.Readers[i].Type));
      }
    }
    FromAlarmSlots(record.Alarm, z.mutable_actions());
    FromIdArray(record.BypassGroupIDs, record.NumBypassGroups, z.mutable_bypassgroupids());
    return z;
  }

 private:
  static constexpr bool kReaderTypes = requires(const Record& r) { r.Readers[0].Type; };
};

struct APBMessages {
  GATEWAY_ZONE_MESSAGES(::ruvo::apb_zone);
  GATEWAY_ZONE_CLEAR_MESSAGES(::ruvo::apb_zone);
};
using APBService = AntiPassbackService<proto::command::zone::APB, APBMessages, ::ruvo::apb_zone::ZoneInfo>;
using DefaultAPBImpl = ZoneImpl<APBService>;

}  // namespace gateway::service::zone::apb::impl
