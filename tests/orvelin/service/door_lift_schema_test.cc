// Pins the wire contract of the Door and Lift schemas: the calls in declared
// order, the field numbers of the floor and alarm requests and of the lift
// and door records, and the aliased door Enum.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "orvelin/service/door/door.pb.h"
#include "orvelin/service/lift/lift.pb.h"

namespace service_door_lift_schema_test {

using google::protobuf::Descriptor;

// Method names and input type names are compared index by index, with the count asserted first.
// Output types are not compared here.
void ExpectCalls(const google::protobuf::ServiceDescriptor* service, const std::vector<std::string>& calls) {
  ASSERT_EQ(service->method_count(), static_cast<int>(calls.size()));
  for (int i = 0; i < service->method_count(); ++i) {
    EXPECT_EQ(service->method(i)->name(), calls[i]);
    EXPECT_EQ(service->method(i)->input_type()->name(), calls[i] + "Request");
  }
}

// The field count must equal the list size, so an extra field in the message fails even when every
// listed number matches. `SCOPED_TRACE` puts the message's full name on each failure.
void ExpectFields(const Descriptor* d, const std::vector<std::pair<std::string, int>>& fields) {
  SCOPED_TRACE(d->full_name());
  EXPECT_EQ(d->field_count(), static_cast<int>(fields.size()));
  for (const auto& [name, number] : fields) {
    const auto* f = d->FindFieldByName(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->number(), number) << name;
  }
}

TEST(DoorLiftSchemaTest, CallsInDeclaredOrder) {
  // The file must be registered under this path. On a file descriptor, `FindServiceByName` takes
  // the short name "Door" rather than the package-qualified one.
  EXPECT_EQ(ruvo::door::DoorInfo::descriptor()->file()->name(), "orvelin/service/door/door.proto");
  ExpectCalls(ruvo::door::DoorInfo::descriptor()->file()->FindServiceByName("Door"),
              {"GetList", "GetStatus", "Add", "Delete", "DeleteAll", "Lock", "Unlock", "Release", "SetAlarm"});
  ExpectCalls(ruvo::lift::LiftInfo::descriptor()->file()->FindServiceByName("Lift"),
              {"GetList", "GetStatus", "Add", "Delete", "DeleteAll", "Activate", "Deactivate", "Release", "SetAlarm"});
}

TEST(DoorLiftSchemaTest, FieldNumbers) {
  // The three floor requests share fields 1 to 3 and differ only in the name of field 4.
  ExpectFields(ruvo::lift::ActivateRequest::descriptor(),
               {{"deviceID", 1}, {"liftID", 2}, {"floorIndexes", 3}, {"activateFlag", 4}});
  ExpectFields(ruvo::lift::DeactivateRequest::descriptor(),
               {{"deviceID", 1}, {"liftID", 2}, {"floorIndexes", 3}, {"deactivateFlag", 4}});
  ExpectFields(ruvo::lift::ReleaseRequest::descriptor(),
               {{"deviceID", 1}, {"liftID", 2}, {"floorIndexes", 3}, {"floorFlag", 4}});
  ExpectFields(ruvo::lift::SetAlarmRequest::descriptor(), {{"deviceID", 1}, {"liftIDs", 2}, {"alarmFlag", 3}});
  ExpectFields(ruvo::door::SetAlarmRequest::descriptor(), {{"deviceID", 1}, {"doorIDs", 2}, {"alarmFlag", 3}});
  ExpectFields(ruvo::lift::LiftInfo::descriptor(),
               {{"liftID", 1}, {"name", 2}, {"deviceIDs", 3}, {"activateTimeout", 4}, {"dualAuthTimeout", 5},
                {"dualAuthApproval", 6}, {"dualAuthRequiredDeviceIDs", 7}, {"dualAuthScheduleID", 8},
                {"floors", 9}, {"dualAuthApprovalGroupIDs", 10}, {"alarms", 11}, {"alarmFlags", 12},
                {"tamper", 13}, {"tamperOn", 14}});
  ExpectFields(ruvo::door::DoorInfo::descriptor(),
               {{"doorID", 1}, {"name", 2}, {"entryDeviceID", 3}, {"exitDeviceID", 4}, {"relay", 5},
                {"sensor", 6}, {"button", 7}, {"autoLockTimeout", 8}, {"heldOpenTimeout", 9},
                {"instantLock", 10}, {"unlockFlags", 11}, {"lockFlags", 12}, {"unconditionalLock", 13},
                {"forcedOpenActions", 14}, {"heldOpenActions", 15}, {"dualAuthScheduleID", 16},
                {"dualAuthDevice", 17}, {"dualAuthType", 18}, {"dualAuthTimeout", 19}, {"dualAuthGroupIDs", 20}});
  // `is_packed` is true only for a repeated scalar number field. This also pins `floorIndexes` as
  // a packed repeated number.
  EXPECT_TRUE(ruvo::lift::ActivateRequest::descriptor()->FindFieldByName("floorIndexes")->is_packed());
}

TEST(DoorLiftSchemaTest, DoorEnumAliasesItsAlarmLimits) {
  const auto* e = ruvo::door::Enum_descriptor();
  // Both alarm limits are 5, so the door Enum must allow aliases to hold them.
  EXPECT_TRUE(e->options().allow_alias());
  EXPECT_EQ(e->FindValueByName("MAX_FORCED_OPEN_ALARMS")->number(), 5);
  EXPECT_EQ(e->FindValueByName("MAX_HELD_OPEN_ALARMS")->number(), 5);
  // The lift Enum is not checked for `allow_alias`, only for `MAX_FLOORS`.
  EXPECT_EQ(ruvo::lift::Enum_descriptor()->FindValueByName("MAX_FLOORS")->number(), 255);
}

}  // namespace service_door_lift_schema_test
