/*
 * Converts trigger-action tables between the gRPC messages and the device's fixed-size records, in
 * both directions. ConvertToKXActionConfig and ConvertToActionConfig walk the items and hand each
 * trigger and action to per-record converters, which copy the header fields and then encode or
 * decode a type-specific payload. LED and buzzer signals go through small per-slot helpers shared
 * by both directions. Encoding narrows values by static_cast, and decoding leaves the entity unset
 * for a type byte it does not know.
 */
#include "gateway/service/action/impl/convert.h"

#include <algorithm>

#include "util/conv/record.h"

namespace gateway::service::action::impl {

using util::conv::EncodeInto;

namespace {

// Each number keeps its low 16 bits: a count of 70000 stores 4464.
data::KXSignal ConvertToKXSignal(const api::Signal& s) {
  return data::KXSignal{
      .SignalID = s.signalid(),
      .Count = static_cast<uint16_t>(s.count()),
      .OnDuration = static_cast<uint16_t>(s.onduration()),
      .OffDuration = static_cast<uint16_t>(s.offduration()),
      .Delay = static_cast<uint16_t>(s.delay()),
  };
}

// Widens each field back; a value cut on the way in is not restored.
api::Signal ConvertToSignal(const data::KXSignal& s) {
  api::Signal out;
  out.set_signalid(s.SignalID);
  out.set_count(s.Count);
  out.set_onduration(s.OnDuration);
  out.set_offduration(s.OffDuration);
  out.set_delay(s.Delay);
  return out;
}

// The first three signals of `from` by `convert`; the other slots stay zero.
template <typename Slots, typename List, typename Convert>
void FillSignals(Slots& slots, const List& from, Convert convert) {
  // n is the smaller of the two counts, so a list longer than the slots is truncated and never
  // written past them.
  const int n = std::min<int>(from.size(), static_cast<int>(slots.size()));
  for (int i = 0; i < n; ++i) {
    // The converted value replaces the whole slot.
    slots[i] = convert(from.Get(i));
  }
}

// Appends one message per slot, unused slots included, so a decoded LED or buzzer action carries
// as many signals as the record has slots.
template <typename List, typename Slots, typename Convert>
void ReadSignals(List* to, const Slots& slots, Convert convert) {
  for (const auto& slot : slots) {
    *to->Add() = convert(slot);
  }
}

}  // namespace

// Color keeps its low 8 bits, duration and delay their low 16.
data::KXLEDSignal ConvertToKXLEDSignal(const api::LEDSignal& signal) {
  return data::KXLEDSignal{
      .Color = static_cast<uint8_t>(signal.color()),
      .Duration = static_cast<uint16_t>(signal.duration()),
      .Delay = static_cast<uint16_t>(signal.delay()),
  };
}

// Fadeout is stored as the byte 1 or 0.
data::KXBuzzerSignal ConvertToKXBuzzerSignal(const api::BuzzerSignal& signal) {
  return data::KXBuzzerSignal{
      .Tone = static_cast<uint8_t>(signal.tone()),
      .Fadeout = static_cast<uint8_t>(signal.fadeout() ? 1 : 0),
      .Duration = static_cast<uint16_t>(signal.duration()),
      .Delay = static_cast<uint16_t>(signal.delay()),
  };
}

api::LEDSignal ConvertToLEDSignal(const data::KXLEDSignal& signal) {
  api::LEDSignal out;
  // The color byte is cast straight to the enum.
  out.set_color(static_cast<::ruvo::device::LEDColor>(signal.Color));
  out.set_duration(signal.Duration);
  out.set_delay(signal.Delay);
  return out;
}

api::BuzzerSignal ConvertToBuzzerSignal(const data::KXBuzzerSignal& signal) {
  api::BuzzerSignal out;
  out.set_tone(static_cast<::ruvo::device::BuzzerTone>(signal.Tone));
  out.set_fadeout(signal.Fadeout == 1);
  out.set_duration(signal.Duration);
  out.set_delay(signal.Delay);
  return out;
}

// Header fields are copied first; the payload is then filled only from the entity that matches the
// type.
data::KXAction ConvertToKXAction(const api::Action& a) {
  data::KXAction out;
  out.DeviceID = a.deviceid();
  // The stored byte is the low 8 bits of the type, while the switch below tests the full value.
  out.Type = static_cast<uint8_t>(a.type());
  out.StopFlag = static_cast<uint8_t>(a.stopflag());
  out.Delay = static_cast<uint16_t>(a.delay());
  // By the full type value; an entity of another kind reads as its defaults.
  switch (static_cast<int>(a.type())) {
    case api::ACTION_RELAY:
      EncodeInto(out.ActionData, data::KXRelayAction{.RelayIndex = static_cast<uint8_t>(a.relay().relayindex()),
                                                     .Signal = ConvertToKXSignal(a.relay().signal())});
      break;
    case api::ACTION_TTL:
      EncodeInto(out.ActionData,
                 data::KXOutputPortAction{.PortIndex = static_cast<uint8_t>(a.outputport().portindex()),
                                          .Signal = ConvertToKXSignal(a.outputport().signal())});
      break;
    case api::ACTION_SOUND:
      EncodeInto(out.ActionData, data::KXSoundAction{.Count = static_cast<uint8_t>(a.sound().count()),
                                                     .SoundIndex = static_cast<uint16_t>(a.sound().soundindex()),
                                                     .Delay = static_cast<uint16_t>(a.sound().delay())});
      break;
    case api::ACTION_DISPLAY:
      EncodeInto(out.ActionData, data::KXDisplayAction{.Duration = static_cast<uint8_t>(a.display().duration()),
                                                       .DisplayID = a.display().displayid(),
                                                       .ResourceID = a.display().resourceid()});
      break;
    case api::ACTION_BUZZER: {
      // Count keeps its low 16 bits; the signals are then copied into the fixed slots by
      // FillSignals.
      data::KXBuzzerAction buzzer{.Count = static_cast<uint16_t>(a.buzzer().count())};
      FillSignals(buzzer.Signal, a.buzzer().signals(), ConvertToKXBuzzerSignal);
      EncodeInto(out.ActionData, buzzer);
      break;
    }
    case api::ACTION_LED: {
      data::KXLEDAction led{.Count = static_cast<uint16_t>(a.led().count())};
      FillSignals(led.Signal, a.led().signals(), ConvertToKXLEDSignal);
      EncodeInto(out.ActionData, led);
      break;
    }
    case api::ACTION_LIFT:
      EncodeInto(out.ActionData,
                 data::KXLiftAction{.LiftID = a.lift().liftid(), .Type = static_cast<uint8_t>(a.lift().type())});
      break;
    // Any other type encodes no payload.
    default:
      break;
  }
  return out;
}

// Header fields are always copied; the entity is set only when the type byte is one of the seven
// known payload types.
api::Action ConvertToAction(const data::KXAction& a) {
  api::Action out;
  out.set_deviceid(a.DeviceID);
  out.set_type(static_cast<api::ActionType>(a.Type));
  out.set_stopflag(static_cast<api::StopFlag>(a.StopFlag));
  out.set_delay(a.Delay);
  // Returning here keeps GetAction from being asked to decode a type byte it has no payload for.
  switch (a.Type) {
    case data::kActionRelay:
    case data::kActionTTL:
    case data::kActionSound:
    case data::kActionDisplay:
    case data::kActionBuzzer:
    case data::kActionLED:
    case data::kActionLift:
      break;
    default:
      return out;
  }
  // The decoded payload is a variant; the chain below copies whichever alternative it holds into
  // the matching entity.
  const data::ActionPayload payload = data::GetAction(a);
  if (const auto* r = std::get_if<data::KXRelayAction>(&payload)) {
    out.mutable_relay()->set_relayindex(r->RelayIndex);
    *out.mutable_relay()->mutable_signal() = ConvertToSignal(r->Signal);
  } else if (const auto* p = std::get_if<data::KXOutputPortAction>(&payload)) {
    out.mutable_outputport()->set_portindex(p->PortIndex);
    *out.mutable_outputport()->mutable_signal() = ConvertToSignal(p->Signal);
  } else if (const auto* s = std::get_if<data::KXSoundAction>(&payload)) {
    out.mutable_sound()->set_count(s->Count);
    out.mutable_sound()->set_soundindex(s->SoundIndex);
    out.mutable_sound()->set_delay(s->Delay);
  } else if (const auto* d = std::get_if<data::KXDisplayAction>(&payload)) {
    out.mutable_display()->set_duration(d->Duration);
    out.mutable_display()->set_displayid(d->DisplayID);
    out.mutable_display()->set_resourceid(d->ResourceID);
  } else if (const auto* b = std::get_if<data::KXBuzzerAction>(&payload)) {
    out.mutable_buzzer()->set_count(b->Count);
    // Every slot is appended, so the returned list has a fixed length however many signals were
    // written.
    ReadSignals(out.mutable_buzzer()->mutable_signals(), b->Signal, ConvertToBuzzerSignal);
  } else if (const auto* l = std::get_if<data::KXLEDAction>(&payload)) {
    out.mutable_led()->set_count(l->Count);
    ReadSignals(out.mutable_led()->mutable_signals(), l->Signal, ConvertToLEDSignal);
  } else if (const auto* f = std::get_if<data::KXLiftAction>(&payload)) {
    out.mutable_lift()->set_liftid(f->LiftID);
    out.mutable_lift()->set_type(static_cast<api::LiftActionType>(f->Type));
  }
  return out;
}

// Mirrors ConvertToKXAction: device ID and type byte first, then the payload of the matching
// trigger entity.
data::KXTrigger ConvertToKXTrigger(const api::Trigger& t) {
  data::KXTrigger out;
  out.DeviceID = t.deviceid();
  out.Type = static_cast<uint8_t>(t.type());
  // Switches on the full type value, so a type whose low byte matches a known one stores that byte
  // with no payload.
  switch (static_cast<int>(t.type())) {
    case api::TRIGGER_EVENT:
      EncodeInto(out.TriggerData, data::KXEventTrigger{.Code = static_cast<uint16_t>(t.event().eventcode())});
      break;
    case api::TRIGGER_INPUT:
      EncodeInto(out.TriggerData, data::KXInputTrigger{.Port = static_cast<uint8_t>(t.input().port()),
                                                       .SwitchType = static_cast<uint8_t>(t.input().switchtype()),
                                                       .Duration = static_cast<uint16_t>(t.input().duration()),
                                                       .ScheduleID = t.input().scheduleid()});
      break;
    case api::TRIGGER_SCHEDULE:
      EncodeInto(out.TriggerData,
                 data::KXScheduleTrigger{.Type = static_cast<uint32_t>(t.schedule().type()),
                                         .ScheduleID = t.schedule().scheduleid()});
      break;
    default:
      break;
  }
  return out;
}

api::Trigger ConvertToTrigger(const data::KXTrigger& t) {
  api::Trigger out;
  out.set_deviceid(t.DeviceID);
  out.set_type(static_cast<api::TriggerType>(t.Type));
  // Type bytes from kTriggerEvent to kTriggerSchedule inclusive are decoded; any other returns
  // with only device ID and type set.
  if (t.Type < data::kTriggerEvent || t.Type > data::kTriggerSchedule) {
    return out;
  }
  // The variant alternative, not the type byte, picks which entity is filled below.
  const data::TriggerPayload payload = data::GetTrigger(t);
  if (const auto* e = std::get_if<data::KXEventTrigger>(&payload)) {
    out.mutable_event()->set_eventcode(e->Code);
  } else if (const auto* i = std::get_if<data::KXInputTrigger>(&payload)) {
    out.mutable_input()->set_port(i->Port);
    out.mutable_input()->set_switchtype(static_cast<::ruvo::device::SwitchType>(i->SwitchType));
    out.mutable_input()->set_duration(i->Duration);
    out.mutable_input()->set_scheduleid(i->ScheduleID);
  } else if (const auto* s = std::get_if<data::KXScheduleTrigger>(&payload)) {
    out.mutable_schedule()->set_type(static_cast<api::ScheduleTriggerType>(s->Type));
    out.mutable_schedule()->set_scheduleid(s->ScheduleID);
  }
  return out;
}

data::KXTriggerActionConfig ConvertToKXActionConfig(const api::TriggerActionConfig& config) {
  data::KXTriggerActionConfig out;
  // n caps the loop at the record's slots, while NumItems below takes the message's own count.
  const int n = std::min<int>(config.triggeractions_size(), data::kMaxTriggerActions);
  // On a table that passed ValidateActionConfig this equals n.
  out.NumItems = static_cast<uint8_t>(config.triggeractions_size());
  for (int i = 0; i < n; ++i) {
    const auto& item = config.triggeractions(i);
    out.Items[i].Trigger = ConvertToKXTrigger(item.trigger());
    out.Items[i].Action = ConvertToKXAction(item.action());
  }
  return out;
}

api::TriggerActionConfig ConvertToActionConfig(const data::KXTriggerActionConfig& config) {
  api::TriggerActionConfig out;
  // Clamps a count read from a device, so Items is never read past its slots; NumItems 5 yields
  // five items from slots 0 to 4.
  const int n = std::min<int>(config.NumItems, data::kMaxTriggerActions);
  for (int i = 0; i < n; ++i) {
    // Each item gets both a trigger and an action, even when the slot is zeroed.
    auto* item = out.add_triggeractions();
    *item->mutable_trigger() = ConvertToTrigger(config.Items[i].Trigger);
    *item->mutable_action() = ConvertToAction(config.Items[i].Action);
  }
  return out;
}

}  // namespace gateway::service::action::impl
