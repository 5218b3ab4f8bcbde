#pragma once

// Conversions between the ruvo.lift messages and the device's lift records,
// and the check of a lift list before it is written. API numbers wider than
// their record field keep their low bytes; an absent floor status, alarm
// sensor or action, or tamper is written as zeros. On reading, floors and
// alarms with DeviceID 0 are skipped (later floors move up the list), status
// floors never are. Names read from a device are made valid UTF-8.

#include "absl/status/status.h"
#include "google/protobuf/repeated_ptr_field.h"
#include "orvelin/service/lift/lift.pb.h"
#include "proto/command/lift/data/lift.h"

namespace gateway::service::lift::impl {

// Status 3 with the first limit a lift breaks, in list order (logged at error
// level); an empty list fails with "Lifts should not be nil".
absl::Status ValidateLifts(const google::protobuf::RepeatedPtrField<::ruvo::lift::LiftInfo>& lifts);

proto::command::lift::data::KXLift ToKXLift(const ::ruvo::lift::LiftInfo& lift);
::ruvo::lift::LiftInfo ToLift(const proto::command::lift::data::KXLift& lift);
::ruvo::lift::Status ToLiftStatus(const proto::command::lift::data::KXLiftStatus& status);

}  // namespace gateway::service::lift::impl
