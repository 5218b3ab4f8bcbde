#pragma once

// Conversions between the ruvo.action messages and the device's trigger,
// action and signal records. Public ones are used by the door, lift, zone
// and status services too. None fails, logs or keeps state: a value wider
// than its record field keeps its low 8 or 16 bits; a missing trigger,
// action, entity or signal converts as zeros.

#include "orvelin/service/action/action.pb.h"
#include "proto/command/config/data/action.h"

namespace gateway::service::action::impl {

namespace api = ::ruvo::action;
namespace data = ::proto::command::config::data;

// The action record; the payload only for the seven types that have one and
// only from the entity that goes with the type (chosen by the full type
// value: 262 stores type byte 6 with zero data).
data::KXAction ConvertToKXAction(const api::Action& action);
// The action message; relay, output-port, sound, display, lift, and buzzer
// and LED (always three signals) entities for their types, none otherwise.
api::Action ConvertToAction(const data::KXAction& action);

data::KXLEDSignal ConvertToKXLEDSignal(const api::LEDSignal& signal);
data::KXBuzzerSignal ConvertToKXBuzzerSignal(const api::BuzzerSignal& signal);
api::LEDSignal ConvertToLEDSignal(const data::KXLEDSignal& signal);
// fadeout is true only for the byte 1.
api::BuzzerSignal ConvertToBuzzerSignal(const data::KXBuzzerSignal& signal);

data::KXTrigger ConvertToKXTrigger(const api::Trigger& trigger);
api::Trigger ConvertToTrigger(const data::KXTrigger& trigger);

// The whole table: NumItems = the number of items (at most 128, checked by
// the validator), the other slots zero.
data::KXTriggerActionConfig ConvertToKXActionConfig(const api::TriggerActionConfig& config);
// Exactly the used slots, in slot order, empty ones included; a NumItems
// above 128 reads as the 128 slots that exist.
api::TriggerActionConfig ConvertToActionConfig(const data::KXTriggerActionConfig& config);

}  // namespace gateway::service::action::impl
