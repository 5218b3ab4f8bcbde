/*
 * Turns a trigger's or action's raw data bytes into a typed payload chosen by its type tag.
 * Unknown tags are logged and yield an empty variant. Trigger-action lists also get the owning
 * device's ID in place of zero IDs.
 */
#include "proto/command/config/data/action.h"

#include <algorithm>

#include "util/log/log.h"

namespace proto::command::config::data {

using util::conv::DecodeFrom;

TriggerPayload GetTrigger(const KXTrigger& trigger) {
  switch (trigger.Type) {
    case kTriggerEvent:
      return DecodeFrom<KXEventTrigger>(trigger.TriggerData);
    case kTriggerInput:
      return DecodeFrom<KXInputTrigger>(trigger.TriggerData);
    case kTriggerSchedule:
      return DecodeFrom<KXScheduleTrigger>(trigger.TriggerData);
    // Callers must check for the monostate alternative, which is the only signal of an undecoded
    // trigger.
    default:
      util::log::WithField("type", static_cast<int>(trigger.Type)).Errorf("Unsupported trigger type");
      return std::monostate{};
  }
}

ActionPayload GetAction(const KXAction& action) {
  switch (action.Type) {
    case kActionRelay:
      return DecodeFrom<KXRelayAction>(action.ActionData);
    case kActionTTL:
      return DecodeFrom<KXOutputPortAction>(action.ActionData);
    case kActionSound:
      return DecodeFrom<KXSoundAction>(action.ActionData);
    case kActionDisplay:
      return DecodeFrom<KXDisplayAction>(action.ActionData);
    case kActionBuzzer:
      return DecodeFrom<KXBuzzerAction>(action.ActionData);
    case kActionLED:
      return DecodeFrom<KXLEDAction>(action.ActionData);
    case kActionLift:
      return DecodeFrom<KXLiftAction>(action.ActionData);
    // As with triggers, an unknown action type yields monostate after logging the numeric type.
    default:
      util::log::WithField("type", static_cast<int>(action.Type)).Errorf("Unsupported action type");
      return std::monostate{};
  }
}

void FillDeviceIDs(KXTriggerActionConfig& config, uint32_t device_id) {
  // The device-reported count is clamped to the array capacity, so an inflated NumItems cannot
  // index past Items.
  const int used = std::min<int>(config.NumItems, kMaxTriggerActions);
  for (int i = 0; i < used; ++i) {
    KXTriggerAction& item = config.Items[i];
    // Zero means unset and takes `device_id`. Nonzero IDs, such as ones naming another device, are
    // kept.
    if (item.Trigger.DeviceID == 0) {
      item.Trigger.DeviceID = device_id;
    }
    if (item.Action.DeviceID == 0) {
      item.Action.DeviceID = device_id;
    }
  }
}

}  // namespace proto::command::config::data
