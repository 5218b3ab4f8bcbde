// Door and lift records: golden bytes of the device layouts, the conversions
// from and to the API (cuts with their warnings, absent parts written as
// zeros, empty slots skipped on reading), lift validation and names read
// from devices made valid UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/service/door/impl/convert.h"
#include "gateway/service/lift/impl/convert.h"
#include "support/service/certs.h"
#include "util/conv/record.h"

namespace gateway::service {
namespace door_lift_convert_test {

namespace doordata = proto::command::door::data;
namespace liftdata = proto::command::lift::data;
using Bytes = std::vector<uint8_t>;
using test_support::service::LogCapture;

// ACTION_RELEASE_ALARM shows up as the byte 4 at offset 4 of each 32-byte action slot in the
// golden bytes.
ruvo::action::Action SampleAction(uint32_t device_id) {
  ruvo::action::Action a;
  a.set_deviceid(device_id);
  a.set_type(ruvo::action::ACTION_RELEASE_ALARM);
  a.set_delay(7);
  return a;
}

// Checks the half-open range [from, to).
bool AllZero(const Bytes& b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (b[i] != 0) {
      return false;
    }
  }
  return true;
}

// Little-endian read; the top byte is widened first so shifting it by 24 cannot overflow a signed
// int.
uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The 2000-byte record: name at 4 (trimmed, zero-terminated), relay at 156, sensor 164–172, button
// at 172 with its type at 177, flags at 188–189, five 32-byte forced-open slots from 192, five
// held-open slots 352–512, group count at 524 and sixteen 4-byte groups 528–592. 7 actions are cut
// to 5 and 20 groups to 16, each with a warning.
TEST(DoorRecordTest, GoldenBytesWithCutsAndAbsentParts) {
  ruvo::door::DoorInfo d;
  d.set_doorid(9);
  d.set_name("  Main  ");
  d.mutable_relay()->set_deviceid(77);
  d.mutable_relay()->set_port(0x101);
  d.mutable_button()->set_deviceid(78);
  d.mutable_button()->set_type(ruvo::device::NORMALLY_CLOSED);
  d.set_instantlock(true);
  d.set_unlockflags(0x104);
  for (int i = 0; i < 7; ++i) {
    *d.add_forcedopenactions() = SampleAction(100 + i);
  }
  for (uint32_t i = 0; i < 20; ++i) {
    d.add_dualauthgroupids(1000 + i);
  }
  // Collects the warnings logged while converting.
  LogCapture log;
  const Bytes b = util::conv::ToBytes(door::impl::ToKXDoor(d));
  ASSERT_EQ(b.size(), 2000u);
  EXPECT_TRUE(log.Contains("Too many forced open actions 9: 7 > 5"));
  EXPECT_FALSE(log.Contains("Too many held open actions"));
  EXPECT_TRUE(log.Contains("Too many dual auth groups 9: 20 > 16"));

  EXPECT_EQ(U32(b, 0), 9u);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 8), "Main");
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(U32(b, 156), 77u);
  EXPECT_EQ(b[160], 1);                   // port 0x101 keeps its low byte
  EXPECT_TRUE(AllZero(b, 164, 172));      // absent sensor
  EXPECT_EQ(U32(b, 172), 78u);
  EXPECT_EQ(b[177], 1);                   // normally closed
  EXPECT_EQ(b[188], 1);
  EXPECT_EQ(b[189], 4);                   // flag 0x104 keeps its low byte
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(U32(b, 192 + 32 * i), 100u + i) << i;
    EXPECT_EQ(b[192 + 32 * i + 4], 4) << i;
  }
  EXPECT_TRUE(AllZero(b, 352, 512));      // no held-open actions
  EXPECT_EQ(b[524], 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(U32(b, 528 + 4 * i), 1000u + i) << i;
  }
  EXPECT_TRUE(AllZero(b, 592, 2000));     // the anti-passback zone
}

// Reading back: a part whose DeviceID is 0 is absent, SwitchType 1 reads as NORMALLY_CLOSED, and
// only non-empty action slots are kept. NumDualAuthApprovalGroups 2 keeps the first 2 of the 3
// IDs.
TEST(DoorRecordTest, ReadBackSkipsEmptyPartsAndSlots) {
  doordata::KXDoor k;
  k.DoorID = 4;
  k.Relay = {.DeviceID = 0, .Port = 5};
  k.Sensor = {.DeviceID = 3, .Port = 2, .SwitchType = 1};
  k.IsInstantLock = 2;  // only 1 reads as true
  k.IsUnconditionalLock = 1;
  k.ForcedOpenAlarm[1] = {.DeviceID = 8, .Type = 4};
  k.NumDualAuthApprovalGroups = 2;
  k.DualAuthApprovalGroupID = {5, 6, 7};
  const ruvo::door::DoorInfo d = door::impl::ToDoor(k);
  EXPECT_FALSE(d.has_relay());
  ASSERT_TRUE(d.has_sensor());
  EXPECT_EQ(d.sensor().deviceid(), 3u);
  EXPECT_EQ(d.sensor().type(), ruvo::device::NORMALLY_CLOSED);
  EXPECT_FALSE(d.has_button());
  EXPECT_FALSE(d.instantlock());
  EXPECT_TRUE(d.unconditionallock());
  ASSERT_EQ(d.forcedopenactions_size(), 1);
  EXPECT_EQ(d.forcedopenactions(0).deviceid(), 8u);
  EXPECT_EQ(d.heldopenactions_size(), 0);
  EXPECT_EQ(std::vector<uint32_t>(d.dualauthgroupids().begin(), d.dualauthgroupids().end()),
            (std::vector<uint32_t>{5, 6}));
}

// Only 1 reads as true, so IsUnlocked 2 gives false.
TEST(DoorRecordTest, StatusBooleansAreTrueOnlyForOne) {
  const ruvo::door::Status s = door::impl::ToDoorStatus(
      {.DoorID = 3, .IsOpen = 1, .IsUnlocked = 2, .HeldOpen = 0, .AlarmFlags = 5, .LastOpenTime = 99});
  EXPECT_TRUE(s.isopen());
  EXPECT_FALSE(s.isunlocked());
  EXPECT_FALSE(s.heldopen());
  EXPECT_EQ(s.alarmflags(), 5u);
  EXPECT_EQ(s.lastopentime(), 99u);
}

// An invalid byte becomes U+FFFD (EF BF BD), and an unfinished multi-byte sequence at the end is
// dropped, for doors and for lifts alike.
TEST(DoorRecordTest, NamesFromDevicesAreMadeValidUtf8) {
  doordata::KXDoor k;
  k.Name = "Gate\xff" "A\xc3";  // an invalid byte, then a partial trailing character
  EXPECT_EQ(door::impl::ToDoor(k).name(), "Gate\xef\xbf\xbd" "A");
  liftdata::KXLift l;
  l.Name = "Lift\xe2\x82";
  EXPECT_EQ(lift::impl::ToLift(l).name(), "Lift");
}

// The 2424-byte record: device IDs from 148, NumFloors at 172, one dual-auth byte per device slot
// from 176, and 8-byte floors from 184 (device, port, status). Device 30 is dual-auth but not
// among the lift's devices, so its warning is logged exactly once; device 20 is listed and draws
// none.
TEST(LiftRecordTest, GoldenBytesOfDevicesFloorsAndAlarms) {
  ruvo::lift::LiftInfo l;
  l.set_liftid(12);
  l.add_deviceids(10);
  l.add_deviceids(20);
  l.add_dualauthrequireddeviceids(20);
  l.add_dualauthrequireddeviceids(30);
  ruvo::lift::Floor* f = l.add_floors();
  f->set_deviceid(10);
  f->set_port(0x1FF);  // no status
  f = l.add_floors();
  f->set_deviceid(20);
  f->set_port(2);
  f->mutable_status()->set_activated(true);
  f->mutable_status()->set_activateflags(0x104);
  ruvo::lift::Alarm* a = l.add_alarms();
  a->mutable_sensor()->set_deviceid(10);
  a->mutable_sensor()->set_duration(0x10005);
  LogCapture log;
  const Bytes b = util::conv::ToBytes(lift::impl::ToKXLift(l));
  ASSERT_EQ(b.size(), 2424u);
  int not_found = 0;
  for (const std::string& line : log.Lines()) {
    not_found += line.find("Device 30 is not found") != std::string::npos ? 1 : 0;
    EXPECT_EQ(line.find("Device 20 is not found"), std::string::npos);
  }
  EXPECT_EQ(not_found, 1);

  EXPECT_EQ(U32(b, 148), 10u);
  EXPECT_EQ(U32(b, 152), 20u);
  EXPECT_EQ(b[172], 2);  // NumFloors
  // Slot 1 holds device 20, the one listed device that needs dual auth.
  EXPECT_EQ((Bytes(b.begin() + 176, b.begin() + 180)), (Bytes{0, 1, 0, 0}));
  EXPECT_EQ(U32(b, 184), 10u);
  EXPECT_EQ(b[188], 0xFF);
  EXPECT_TRUE(AllZero(b, 189, 192));  // absent status
  // Floor 1's status: activated, and flag 0x104 keeps its low byte 4.
  EXPECT_EQ((Bytes(b.begin() + 197, b.begin() + 200)), (Bytes{1, 4, 0}));
  EXPECT_EQ(U32(b, 2288), 10u);
  EXPECT_EQ(b[2294], 5);                 // duration keeps its low 16 bits
  EXPECT_TRUE(AllZero(b, 2300, 2332));   // absent action
  EXPECT_TRUE(AllZero(b, 2332, 2424));   // unused alarm slot, absent tamper, no flags
}

// Device slots with ID 0 are skipped, and each DualAuthRequired byte goes with its own slot: slots
// 0 and 3 drop, 7 has 0 and 8 has 1, giving {8}. Floors are read only below NumFloors (4), so slot
// 4 is ignored, and slot 2's device 0 drops it. An alarm or tamper without a sensor is unused.
TEST(LiftRecordTest, ReadBackSkipsUnusedFloorsAndAlarms) {
  liftdata::KXLift k;
  k.LiftID = 2;
  k.DeviceID = {0, 7, 8, 0};
  k.DualAuthRequired = {1, 0, 1, 1};
  k.NumFloors = 4;
  for (uint32_t i = 0; i < 5; ++i) {
    k.Floor[i] = {.DeviceID = i == 2 ? 0u : 7u, .Port = static_cast<uint8_t>(i), .Status = {.Activated = 1}};
  }
  k.Alarm[0].Sensor.DeviceID = 7;
  k.Alarm[0].Action.Type = 4;
  k.Alarm[1].Action.Type = 4;  // no sensor: unused
  k.Tamper.Action.Type = 4;    // likewise
  k.TamperOn = 1;
  const ruvo::lift::LiftInfo l = lift::impl::ToLift(k);
  EXPECT_EQ(std::vector<uint32_t>(l.deviceids().begin(), l.deviceids().end()), (std::vector<uint32_t>{7, 8}));
  EXPECT_EQ(std::vector<uint32_t>(l.dualauthrequireddeviceids().begin(), l.dualauthrequireddeviceids().end()),
            (std::vector<uint32_t>{8}));
  ASSERT_EQ(l.floors_size(), 3);
  EXPECT_EQ(l.floors(0).port(), 0u);
  EXPECT_EQ(l.floors(1).port(), 1u);
  EXPECT_EQ(l.floors(2).port(), 3u);  // slot 2 skipped, slot 3 moves up
  EXPECT_TRUE(l.floors(2).status().activated());
  ASSERT_EQ(l.alarms_size(), 1);
  EXPECT_EQ(l.alarms(0).action().type(), ruvo::action::ACTION_RELEASE_ALARM);
  EXPECT_FALSE(l.has_tamper());
  EXPECT_TRUE(l.tamperon());
}

// All floors below NumFloors are kept, even inactive ones; floor 3, past the count, is dropped.
// TamperOn 2 reads false.
TEST(LiftRecordTest, StatusKeepsEveryFloorBelowItsCount) {
  liftdata::KXLiftStatus k;
  k.LiftID = 6;
  k.NumFloors = 3;
  k.TamperOn = 2;
  k.Floors[1] = {.Activated = 1, .ActivateFlags = 8, .DeactivateFlags = 2};
  k.Floors[3].Activated = 1;
  const ruvo::lift::Status s = lift::impl::ToLiftStatus(k);
  EXPECT_FALSE(s.tamperon());
  ASSERT_EQ(s.floors_size(), 3);
  EXPECT_FALSE(s.floors(0).activated());
  EXPECT_TRUE(s.floors(1).activated());
  EXPECT_EQ(s.floors(1).activateflags(), 8u);
  EXPECT_EQ(s.floors(1).deactivateflags(), 2u);
}

}  // namespace door_lift_convert_test
}  // namespace gateway::service
