#pragma once

// What the zone services share in converting between API messages and zone
// records: the zone status entry, the five alarm-action slots, ID arrays with
// their counts, and the check of an Add's zone list against the kind's limits.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "absl/status/status.h"
#include "google/protobuf/repeated_field.h"
#include "google/protobuf/repeated_ptr_field.h"
#include "orvelin/service/action/action.pb.h"
#include "orvelin/service/zone/zone.pb.h"
#include "proto/command/zone/data/zone.h"

namespace gateway::service::zone {

namespace data = ::proto::command::zone::data;
using Actions = google::protobuf::RepeatedPtrField<::ruvo::action::Action>;
using AlarmSlots = std::array<data::KXAction, data::kMaxAlarms>;

// One limit of a zone's lists: "<text>: <count> > <limit>" for the first
// list longer than `limit`. A row gives either the length of one list
// (`count`) or, for a list of lists, the number of elements and the length of
// element i's list (`elements`, `element_count`), each element checked in
// order.
template <typename Zone>
struct LimitRow {
  const char* text = "";  // "Too many readers"
  std::size_t limit = 0;
  int (*count)(const Zone&) = nullptr;
  int (*elements)(const Zone&) = nullptr;
  int (*element_count)(const Zone&, int i) = nullptr;
};

// Status 3 "<text>: <count> > <limit>", logged at error level.
absl::Status LimitBreach(const char* text, std::size_t count, std::size_t limit);
// Status 3 "Zones should not be nil", logged at error level.
absl::Status NoZones();

// The first breach among `zones`, zone by zone in request order, each zone's
// rows in row order; an empty list fails with "Zones should not be nil".
template <typename Zone>
absl::Status ValidateZones(const google::protobuf::RepeatedPtrField<Zone>& zones,
                           std::span<const LimitRow<std::type_identity_t<Zone>>> rows) {
  if (zones.empty()) {
    return NoZones();
  }
  for (const Zone& zone : zones) {
    for (const LimitRow<Zone>& row : rows) {
      if (row.count != nullptr) {
        if (const auto n = static_cast<std::size_t>(row.count(zone)); n > row.limit) {
          return LimitBreach(row.text, n, row.limit);
        }
        continue;
      }
      const int elements = row.elements(zone);
      for (int i = 0; i < elements; ++i) {
        if (const auto n = static_cast<std::size_t>(row.element_count(zone, i)); n > row.limit) {
          return LimitBreach(row.text, n, row.limit);
        }
      }
    }
  }
  return absl::OkStatus();
}

::ruvo::zone::ZoneStatus ToZoneStatus(const data::KXZoneStatus& status);

// Action i into slot i; slots after the last action stay zero (a list longer
// than the slots is cut: Add checks it first).
void ToAlarmSlots(const Actions& actions, AlarmSlots& slots);
// The slots whose action DeviceID is not 0, in slot order.
void FromAlarmSlots(const AlarmSlots& slots, Actions* actions);

// Copies `ids` into the front of `to` (cut to its size) and gives the number
// copied, as the record's one-byte count.
template <typename Ids, std::size_t N>
uint8_t ToIdArray(const Ids& ids, std::array<uint32_t, N>& to) {
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(ids.size()), N);
  std::copy_n(ids.begin(), n, to.begin());
  return static_cast<uint8_t>(n);
}
// The first `count` entries of `from` (never beyond the array).
template <std::size_t N>
void FromIdArray(const std::array<uint32_t, N>& from, std::size_t count,
                 google::protobuf::RepeatedField<uint32_t>* ids) {
  ids->Add(from.begin(), from.begin() + std::min(count, N));
}

// A name read from a device: up to its first zero byte, made valid UTF-8.
std::string FromName(const std::string& name);

}  // namespace gateway::service::zone
