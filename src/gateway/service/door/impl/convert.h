#pragma once

// Conversions between the ruvo.door messages and the device's door records.
// API numbers wider than their record field keep their low bytes; an absent
// relay, sensor or button is written as zeros and read back only when its
// DeviceID is not 0; action lists over 5 and approval groups over 16 are cut
// with a warning. Names read from a device are made valid UTF-8.

#include "orvelin/service/door/door.pb.h"
#include "proto/command/door/data/door.h"

namespace gateway::service::door::impl {

proto::command::door::data::KXDoor ToKXDoor(const ::ruvo::door::DoorInfo& door);
::ruvo::door::DoorInfo ToDoor(const proto::command::door::data::KXDoor& door);
::ruvo::door::Status ToDoorStatus(const proto::command::door::data::KXDoorStatus& status);

}  // namespace gateway::service::door::impl
