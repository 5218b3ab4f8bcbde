#pragma once

// Trigger-action records: the 16-byte trigger, the 32-byte action with its
// typed payloads, the signal records and the trigger-action block (mask
// 0x00000200 of the plain pair). The action record is also part of the door,
// lift and zone records.
//
// A trigger's and an action's payload is a union: the typed record of its
// `Type`, packed from the first byte of TriggerData / ActionData, the rest
// zero. GetTrigger and GetAction decode it; EncodeInto (util/conv/record.h)
// stores one.

#include <array>
#include <cstdint>
#include <variant>

#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

inline constexpr uint32_t kTriggerActionConfigMask = 0x00000200;
inline constexpr int kMaxTriggerActions = 128;
inline constexpr int kMaxSignals = 3;

// Trigger types (the codes of the API's TriggerType).
inline constexpr uint8_t kTriggerEvent = 1;
inline constexpr uint8_t kTriggerInput = 2;
inline constexpr uint8_t kTriggerSchedule = 3;

// Action types with a payload (the codes of the API's ActionType).
inline constexpr uint8_t kActionRelay = 6;
inline constexpr uint8_t kActionTTL = 7;
inline constexpr uint8_t kActionSound = 8;
inline constexpr uint8_t kActionDisplay = 9;
inline constexpr uint8_t kActionBuzzer = 10;
inline constexpr uint8_t kActionLED = 11;
inline constexpr uint8_t kActionLift = 15;

// ---- Signals ----

// A pulsed output (relay or output port), 12 bytes.
struct KXSignal {
  uint32_t SignalID = 0;
  uint16_t Count = 0;
  uint16_t OnDuration = 0;
  uint16_t OffDuration = 0;
  uint16_t Delay = 0;

  bool operator==(const KXSignal&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("SignalID", &KXSignal::SignalID), util::conv::Field("Count", &KXSignal::Count),
      util::conv::Field("OnDuration", &KXSignal::OnDuration), util::conv::Field("OffDuration", &KXSignal::OffDuration),
      util::conv::Field("Delay", &KXSignal::Delay));
};
static_assert(util::conv::WireSize<KXSignal>() == 12);

// One step of a buzzer pattern, 6 bytes. Fadeout is the raw byte: 1 fades out.
struct KXBuzzerSignal {
  uint8_t Tone = 0;
  uint8_t Fadeout = 0;
  uint16_t Duration = 0;
  uint16_t Delay = 0;

  bool operator==(const KXBuzzerSignal&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Tone", &KXBuzzerSignal::Tone),
                         util::conv::Field("Fadeout", &KXBuzzerSignal::Fadeout),
                         util::conv::Field("Duration", &KXBuzzerSignal::Duration),
                         util::conv::Field("Delay", &KXBuzzerSignal::Delay));
};
static_assert(util::conv::WireSize<KXBuzzerSignal>() == 6);

// One step of an LED pattern, 6 bytes.
struct KXLEDSignal {
  uint8_t Color = 0;
  uint16_t Duration = 0;
  uint16_t Delay = 0;

  bool operator==(const KXLEDSignal&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Color", &KXLEDSignal::Color), util::conv::Reserved(1),
      util::conv::Field("Duration", &KXLEDSignal::Duration), util::conv::Field("Delay", &KXLEDSignal::Delay));
};
static_assert(util::conv::WireSize<KXLEDSignal>() == 6);

// ---- Trigger payloads ----

struct KXEventTrigger {
  uint16_t Code = 0;

  bool operator==(const KXEventTrigger&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Code", &KXEventTrigger::Code), util::conv::Reserved(2));
};
static_assert(util::conv::WireSize<KXEventTrigger>() == 4);

struct KXInputTrigger {
  uint8_t Port = 0;
  uint8_t SwitchType = 0;  // 0 normally open, 1 normally closed
  uint16_t Duration = 0;
  uint32_t ScheduleID = 0;

  bool operator==(const KXInputTrigger&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Port", &KXInputTrigger::Port), util::conv::Field("SwitchType", &KXInputTrigger::SwitchType),
      util::conv::Field("Duration", &KXInputTrigger::Duration),
      util::conv::Field("ScheduleID", &KXInputTrigger::ScheduleID));
};
static_assert(util::conv::WireSize<KXInputTrigger>() == 8);

struct KXScheduleTrigger {
  uint32_t Type = 0;  // 0 on start, 1 on end of the schedule
  uint32_t ScheduleID = 0;

  bool operator==(const KXScheduleTrigger&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Type", &KXScheduleTrigger::Type),
                                                     util::conv::Field("ScheduleID", &KXScheduleTrigger::ScheduleID));
};
static_assert(util::conv::WireSize<KXScheduleTrigger>() == 8);

// ---- Action payloads ----

struct KXRelayAction {
  uint8_t RelayIndex = 0;
  KXSignal Signal;

  bool operator==(const KXRelayAction&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("RelayIndex", &KXRelayAction::RelayIndex), util::conv::Reserved(3),
                         util::conv::Field("Signal", &KXRelayAction::Signal));
};
static_assert(util::conv::WireSize<KXRelayAction>() == 16);

struct KXOutputPortAction {
  uint8_t PortIndex = 0;
  KXSignal Signal;

  bool operator==(const KXOutputPortAction&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("PortIndex", &KXOutputPortAction::PortIndex), util::conv::Reserved(3),
                         util::conv::Field("Signal", &KXOutputPortAction::Signal));
};
static_assert(util::conv::WireSize<KXOutputPortAction>() == 16);

// Packed without alignment: SoundIndex and Delay stand at offsets 1 and 3.
struct KXSoundAction {
  uint8_t Count = 0;
  uint16_t SoundIndex = 0;
  uint16_t Delay = 0;

  bool operator==(const KXSoundAction&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Count", &KXSoundAction::Count), util::conv::Field("SoundIndex", &KXSoundAction::SoundIndex),
      util::conv::Field("Delay", &KXSoundAction::Delay), util::conv::Reserved(15));
};
static_assert(util::conv::WireSize<KXSoundAction>() == 20);

struct KXDisplayAction {
  uint8_t Duration = 0;
  uint32_t DisplayID = 0;
  uint32_t ResourceID = 0;

  bool operator==(const KXDisplayAction&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Duration", &KXDisplayAction::Duration), util::conv::Reserved(3),
                         util::conv::Field("DisplayID", &KXDisplayAction::DisplayID),
                         util::conv::Field("ResourceID", &KXDisplayAction::ResourceID));
};
static_assert(util::conv::WireSize<KXDisplayAction>() == 12);

struct KXBuzzerAction {
  uint16_t Count = 0;
  std::array<KXBuzzerSignal, kMaxSignals> Signal{};

  bool operator==(const KXBuzzerAction&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Count", &KXBuzzerAction::Count), util::conv::Reserved(2),
                         util::conv::Field("Signal", &KXBuzzerAction::Signal));
};
static_assert(util::conv::WireSize<KXBuzzerAction>() == 22);

struct KXLEDAction {
  uint16_t Count = 0;
  std::array<KXLEDSignal, kMaxSignals> Signal{};

  bool operator==(const KXLEDAction&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Count", &KXLEDAction::Count), util::conv::Reserved(2),
                         util::conv::Field("Signal", &KXLEDAction::Signal));
};
static_assert(util::conv::WireSize<KXLEDAction>() == 22);

// Five bytes, not eight.
struct KXLiftAction {
  uint32_t LiftID = 0;
  uint8_t Type = 0;  // 0 activate, 1 deactivate, 2 release floors

  bool operator==(const KXLiftAction&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("LiftID", &KXLiftAction::LiftID), util::conv::Field("Type", &KXLiftAction::Type));
};
static_assert(util::conv::WireSize<KXLiftAction>() == 5);

// ---- Trigger, action, table ----

struct KXTrigger {
  uint32_t DeviceID = 0;  // 0: the device that holds the table
  uint8_t Type = 0;
  std::array<uint8_t, 8> TriggerData{};

  bool operator==(const KXTrigger&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("DeviceID", &KXTrigger::DeviceID), util::conv::Field("Type", &KXTrigger::Type),
                         util::conv::Reserved(3), util::conv::Field("TriggerData", &KXTrigger::TriggerData));
};
static_assert(util::conv::WireSize<KXTrigger>() == 16);

struct KXAction {
  uint32_t DeviceID = 0;  // 0: the device that holds the table
  uint8_t Type = 0;
  uint8_t StopFlag = 0;
  uint16_t Delay = 0;
  std::array<uint8_t, 24> ActionData{};

  bool operator==(const KXAction&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("DeviceID", &KXAction::DeviceID), util::conv::Field("Type", &KXAction::Type),
                         util::conv::Field("StopFlag", &KXAction::StopFlag), util::conv::Field("Delay", &KXAction::Delay),
                         util::conv::Field("ActionData", &KXAction::ActionData));
};
static_assert(util::conv::WireSize<KXAction>() == 32);

struct KXTriggerAction {
  KXTrigger Trigger;
  KXAction Action;

  bool operator==(const KXTriggerAction&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Trigger", &KXTriggerAction::Trigger),
                                                     util::conv::Field("Action", &KXTriggerAction::Action));
};
static_assert(util::conv::WireSize<KXTriggerAction>() == 48);

// The block's record, 6180 bytes: the first NumItems slots are in use.
struct KXTriggerActionConfig {
  uint8_t NumItems = 0;
  std::array<KXTriggerAction, kMaxTriggerActions> Items{};

  bool operator==(const KXTriggerActionConfig&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("NumItems", &KXTriggerActionConfig::NumItems), util::conv::Reserved(3),
      util::conv::Field("Items", &KXTriggerActionConfig::Items), util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXTriggerActionConfig>() == 6180);

// The typed payloads; monostate for a type without one.
using TriggerPayload = std::variant<std::monostate, KXEventTrigger, KXInputTrigger, KXScheduleTrigger>;
using ActionPayload = std::variant<std::monostate, KXRelayAction, KXOutputPortAction, KXSoundAction, KXDisplayAction,
                                   KXBuzzerAction, KXLEDAction, KXLiftAction>;

// The payload of the trigger's type; a type without one logs "Unsupported
// trigger type" (field `type`) at error level and gives monostate.
TriggerPayload GetTrigger(const KXTrigger& trigger);
// The payload of the action's type; a type without one logs "Unsupported
// action type" (field `type`) at error level and gives monostate.
ActionPayload GetAction(const KXAction& action);

// Puts `device_id` into every trigger and action DeviceID that is 0 among
// the used slots (at most the 128 that exist).
void FillDeviceIDs(KXTriggerActionConfig& config, uint32_t device_id);

}  // namespace proto::command::config::data
