#pragma once

// The entries that the intrusion alarm and interlock zones share: watched
// inputs and outputs (an event code and its action). Each kind has its own
// API messages of the same shape, so the conversions are templates over the
// message type. Numbers wider than their record field keep their low bytes;
// an output without an action is written as 32 zero bytes; every output is
// read back, whatever its action's device ID.

#include <cstddef>
#include <cstdint>

#include "gateway/service/action/impl/convert.h"
#include "gateway/service/zone/convert.h"
#include "proto/command/zone/data/intrusion.h"

namespace gateway::service::zone {

// A list's length in its one-byte count (validation keeps it in range).
template <typename List>
uint8_t CountOf(const List& list) {
  return static_cast<uint8_t>(list.size());
}

template <typename ApiInput>
data::KXAlarmZoneInput ToKXZoneInput(const ApiInput& in) {
  return {.DeviceID = in.deviceid(),
          .Port = static_cast<uint8_t>(in.port()),
          .SwitchType = static_cast<uint8_t>(in.switchtype()),
          .Duration = static_cast<uint16_t>(in.duration()),
          .OperationType = static_cast<uint8_t>(in.operation())};
}

template <typename ApiInput>
void ToZoneInput(const data::KXAlarmZoneInput& in, ApiInput* out) {
  out->set_deviceid(in.DeviceID);
  out->set_port(in.Port);
  out->set_switchtype(static_cast<decltype(out->switchtype())>(in.SwitchType));
  out->set_duration(in.Duration);
  out->set_operation(in.OperationType);
}

template <typename ApiOutput>
data::KXAlarmZoneOutput ToKXZoneOutput(const ApiOutput& out) {
  data::KXAlarmZoneOutput o;
  o.Event = static_cast<uint16_t>(out.event());
  if (out.has_action()) {
    o.Action = action::impl::ConvertToKXAction(out.action());
  }
  return o;
}

template <typename ApiOutput>
void ToZoneOutput(const data::KXAlarmZoneOutput& in, ApiOutput* out) {
  out->set_event(in.Event);
  *out->mutable_action() = action::impl::ConvertToAction(in.Action);
}

}  // namespace gateway::service::zone
