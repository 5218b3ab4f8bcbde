/*
 * Builds the invalid-argument statuses that zone validation returns, each logged at error level,
 * and the conversions every zone kind shares: the status entry, the fixed alarm-action slots and
 * device names.
 */
#include "gateway/service/zone/convert.h"

#include "absl/strings/str_cat.h"
#include "gateway/service/action/impl/convert.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace gateway::service::zone {
namespace {

absl::Status Invalid(std::string text) {
  util::log::ErrorLogger.Printf("%s", text);
  return util::err::WithCode(util::err::Error(std::move(text)), absl::StatusCode::kInvalidArgument);
}

}  // namespace

// With text "Too many doors", count 40 and limit 32, the message is "Too many doors: 40 > 32".
absl::Status LimitBreach(const char* text, std::size_t count, std::size_t limit) {
  return Invalid(absl::StrCat(text, ": ", count, " > ", limit));
}

absl::Status NoZones() { return Invalid("Zones should not be nil"); }

::ruvo::zone::ZoneStatus ToZoneStatus(const data::KXZoneStatus& status) {
  ::ruvo::zone::ZoneStatus s;
  s.set_zoneid(status.ZoneID);
  s.set_status(static_cast<::ruvo::zone::Status>(status.Status));
  s.set_disabled(status.Disabled == 1);
  return s;
}

// Only the first min(actions, slots) slots are written; with 2 actions and 5 slots, slots 2 to 4
// are not touched.
void ToAlarmSlots(const Actions& actions, AlarmSlots& slots) {
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(actions.size()), slots.size());
  for (std::size_t i = 0; i < n; ++i) {
    slots[i] = action::impl::ConvertToKXAction(actions.Get(static_cast<int>(i)));
  }
}

void FromAlarmSlots(const AlarmSlots& slots, Actions* actions) {
  for (const data::KXAction& a : slots) {
    // A zero DeviceID marks an empty slot, so an action whose device ID really is 0 is not read
    // back.
    if (a.DeviceID != 0) {
      *actions->Add() = action::impl::ConvertToAction(a);
    }
  }
}

std::string FromName(const std::string& name) { return util::conv::ToValidUTF8(name); }

}  // namespace gateway::service::zone
