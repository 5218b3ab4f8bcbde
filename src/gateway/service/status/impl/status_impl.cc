/*
 * Converts the Status settings between the API message and the device record, which holds one LED
 * slot and one buzzer slot per device state. Reading lists only the enabled slots. Writing builds
 * a fresh record from the request's entries. ValidateStatusConfig must pass before a write,
 * because StoreEntries indexes the slots by the request's state without checking the range.
 */
#include "gateway/service/status/impl/status_impl.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "gateway/service/action/impl/convert.h"
#include "util/fmt/enum_text.h"

namespace gateway::service::status::impl {

namespace action = ::gateway::service::action::impl;

namespace {

// Slot `index` as an API entry, or nothing when the slot is not enabled.
template <typename Entry, typename Slot, typename Convert>
void AppendSlot(google::protobuf::RepeatedPtrField<Entry>* out, int index, const Slot& slot, Convert convert) {
  // Only exactly 1 counts as enabled; a slot holding 2 is skipped.
  if (slot.Enabled != 1) {
    return;
  }
  Entry* e = out->Add();
  // The slot's position becomes the state: slot 3 is reported as DeviceStatus 3.
  e->set_devicestatus(static_cast<api::DeviceStatus>(index));
  e->set_count(slot.Count);
  for (const auto& signal : slot.Signals) {
    // A signal with both Duration and Delay zero is an empty place, so the API list can be shorter
    // than the array.
    if (signal.Duration != 0 || signal.Delay != 0) {
      *e->add_signals() = convert(signal);
    }
  }
}

template <typename Slots, typename Entries, typename Convert>
void StoreEntries(Slots& slots, const Entries& entries, Convert convert) {
  for (const auto& e : entries) {
    auto& slot = slots[e.devicestatus()];
    // The slot is reset first, so a later entry for the same state replaces an earlier one
    // entirely, and unfilled signal places stay reset.
    slot = {};
    slot.Enabled = 1;
    // Narrowing: a count of 70000 is stored as 4464.
    slot.Count = static_cast<uint16_t>(e.count());
    // A backstop only: CheckEntries already rejects lists longer than kMaxSignals.
    const int n = std::min<int>(e.signals_size(), data::kMaxSignals);
    for (int k = 0; k < n; ++k) {
      slot.Signals[k] = convert(e.signals(k));
    }
  }
}

template <typename Entries>
absl::Status CheckEntries(const Entries& entries, const char* kind) {
  for (const auto& e : entries) {
    const int state = e.devicestatus();
    // The name is computed before the range check so that the out-of-range error can carry it.
    const std::string name = util::fmt::EnumText(api::DeviceStatus_descriptor(), state);
    if (state < 0 || state >= data::kNumDeviceStatuses) {
      return absl::InvalidArgumentError(absl::StrCat("Invalid device status for ", kind, " signals: ", name));
    }
    if (e.signals_size() > data::kMaxSignals) {
      return absl::InvalidArgumentError(absl::StrCat("Too many ", kind, " signals for ", name, ": ", e.signals_size(),
                                                     " > ", data::kMaxSignals));
    }
  }
  return absl::OkStatus();
}

}  // namespace

api::StatusConfig ConvertToStatusConfig(const data::KXStatusConfig& record) {
  api::StatusConfig out;
  for (int i = 0; i < data::kNumDeviceStatuses; ++i) {
    // For each slot the LED entry is built before the buzzer entry, so both lists come out in slot
    // order.
    AppendSlot(out.mutable_ledstate(), i, record.LEDState[i], action::ConvertToLEDSignal);
    AppendSlot(out.mutable_buzzerstate(), i, record.BuzzerState[i], action::ConvertToBuzzerSignal);
  }
  return out;
}

data::KXStatusConfig ConvertToKXStatusConfig(const api::StatusConfig& config) {
  // States the request does not name keep this default-constructed value.
  data::KXStatusConfig out;
  StoreEntries(out.LEDState, config.ledstate(), action::ConvertToKXLEDSignal);
  StoreEntries(out.BuzzerState, config.buzzerstate(), action::ConvertToKXBuzzerSignal);
  return out;
}

absl::Status ValidateStatusConfig(const api::StatusConfig& config) {
  // LED entries are checked before buzzer entries, and the first failure is returned.
  if (absl::Status s = CheckEntries(config.ledstate(), "LED"); !s.ok()) {
    return s;
  }
  return CheckEntries(config.buzzerstate(), "buzzer");
}

}  // namespace gateway::service::status::impl
