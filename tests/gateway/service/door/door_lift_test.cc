// The Door and Lift services end to end (gRPC client → service → door and
// lift handlers → simulated device over TCP and TLS): list reads that return
// what was added, malformed and over-counted replies, one table of the door
// operations and floor commands with their exact packets, the lift
// validation table, and a device error, a time-out and an early
// acknowledgement through one door operation.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "support/accessctl/access_graph.h"
#include "support/service/service_fixture.h"
#include "util/conv/record.h"

namespace accesstest {
namespace door_lift_test {

using namespace std::chrono_literals;
using proto::packet::Command;
using simdev::Bytes;
using Ids = std::vector<uint32_t>;

// Matched as a prefix only, since the device's error text goes on after the brace.
constexpr char kDeviceErrorText[] = "Packet error: 256: Async packet error: Packet error: KX_ERR_NOT_SUPPORTED {";
// What a door operation returns when the device never answers.
constexpr char kTimeoutText[] = "Cannot receive the async packet: Timeout for receiving an async packet";

// One expected packet: header fields and payload. Param2 is always expected to be 0, and TotalNo
// defaults to 1.
struct Wire {
  Command command{};
  uint16_t code = 0;
  uint32_t param1 = 0;
  uint16_t total_no = 1;
  Bytes payload;
};

// Waits up to 5 s for the command and checks its header. Given a payload pointer, it copies the
// payload out instead of comparing it, for records whose bytes the test replays.
testing::AssertionResult Sent(simdev::SimDevice& d, const Wire& want, Bytes* payload = nullptr) {
  simdev::Received got;
  if (testing::AssertionResult r = d.ExpectCommand(want.command, 5s, &got); !r) {
    return r;
  }
  const auto& h = got.header;
  if (h.Code != want.code || h.Param1 != want.param1 || h.Param2 != 0 || h.TotalNo != want.total_no ||
      (payload == nullptr && got.payload != want.payload)) {
    return testing::AssertionFailure() << "Code " << h.Code << " Param1 " << h.Param1 << " Param2 " << h.Param2
                                       << " TotalNo " << h.TotalNo << " PayloadSize " << h.PayloadSize;
  }
  if (payload != nullptr) {
    *payload = got.payload;
  }
  return testing::AssertionSuccess();
}

// Sends a call to the door or lift stub of the fixture's graph through CallOn.
class DoorLiftTest : public servicetest::ServiceTest<AccessGraph> {
 public:
  template <typename Req, typename Resp>
  grpc::Status Door(grpc::Status (ruvo::door::Door::Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*),
                    const Req& req, Resp* resp) {
    return CallOn(graph_->door_stub.get(), rpc, req, resp);
  }
  template <typename Req, typename Resp>
  grpc::Status Lift(grpc::Status (ruvo::lift::Lift::Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*),
                    const Req& req, Resp* resp) {
    return CallOn(graph_->lift_stub.get(), rpc, req, resp);
  }
};

// A door whose fields all survive a write and a read back, so the list read can be compared whole.
ruvo::door::DoorInfo SampleDoor(uint32_t id) {
  ruvo::door::DoorInfo d;
  d.set_doorid(id);
  d.set_name("Door " + std::to_string(id));
  d.set_entrydeviceid(11);
  d.mutable_relay()->set_deviceid(11);
  d.mutable_relay()->set_port(2);
  d.mutable_sensor()->set_deviceid(11);
  d.mutable_sensor()->set_type(ruvo::device::NORMALLY_CLOSED);
  d.set_autolocktimeout(3);
  d.set_unlockflags(4);
  ruvo::action::Action* a = d.add_heldopenactions();
  a->set_deviceid(11);
  a->set_type(ruvo::action::ACTION_RELEASE_ALARM);
  d.add_dualauthgroupids(5);
  return d;
}

// A lift with two devices, one of them dual-auth, three floors, one alarm and tamper on. Its
// counts are the base the limit cases add to.
ruvo::lift::LiftInfo SampleLift(uint32_t id) {
  ruvo::lift::LiftInfo l;
  l.set_liftid(id);
  l.set_name("Lift " + std::to_string(id));
  l.add_deviceids(11);
  l.add_deviceids(12);
  l.add_dualauthrequireddeviceids(12);
  for (uint32_t i = 0; i < 3; ++i) {
    ruvo::lift::Floor* f = l.add_floors();
    f->set_deviceid(11);
    f->set_port(i);
    f->mutable_status()->set_activateflags(i);
  }
  ruvo::lift::Alarm* a = l.add_alarms();
  a->mutable_sensor()->set_deviceid(12);
  a->mutable_action()->set_type(ruvo::action::ACTION_RELEASE_ALARM);
  l.set_tamperon(true);
  return l;
}

// Messages are compared by their serialized bytes, since protobuf messages have no operator==.
template <typename List>
std::vector<std::string> Serialised(const List& list) {
  std::vector<std::string> out;
  for (const auto& m : list) {
    out.push_back(m.SerializeAsString());
  }
  return out;
}

// Adding two doors sends one SET_DOOR with Param1 2 and 4000 bytes, two 2000-byte records. Those
// bytes, replayed in 3 fragments, must read back as the doors that were added.
TEST_P(DoorLiftTest, DoorListReadReturnsWhatWasAdded) {
  simdev::SimDevice& d = Connect(11);
  ruvo::door::AddRequest add;
  add.set_deviceid(11);
  *add.add_doors() = SampleDoor(1);
  *add.add_doors() = SampleDoor(2);
  ruvo::door::AddResponse added;
  ASSERT_TRUE(Door(&ruvo::door::Door::Stub::Add, add, &added).ok());
  Bytes stored;
  ASSERT_TRUE(Sent(d, {.command = Command::KX_CMD_SET_DOOR, .param1 = 2}, &stored));
  ASSERT_EQ(stored.size(), 4000u);

  d.ScriptOnce(Command::KX_CMD_GET_DOOR, {.payload = stored, .fragments = 3});
  ruvo::door::GetListRequest get;
  get.set_deviceid(11);
  ruvo::door::GetListResponse got;
  ASSERT_TRUE(Door(&ruvo::door::Door::Stub::GetList, get, &got).ok());
  EXPECT_EQ(Serialised(got.doors()), Serialised(add.doors()));
  // GetList sends GET_DOOR with code 1.
  EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_GET_DOOR, .code = 1}));

  ruvo::door::DeleteRequest del;
  del.set_deviceid(11);
  ruvo::door::DeleteResponse deleted;
  ASSERT_TRUE(Door(&ruvo::door::Door::Stub::Delete, del, &deleted).ok());
  // Delete with no door IDs sends DEL_DOOR with code 0.
  EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_DEL_DOOR}));
  ruvo::door::DeleteAllRequest all;
  all.set_deviceid(11);
  ruvo::door::DeleteAllResponse all_deleted;
  ASSERT_TRUE(Door(&ruvo::door::Door::Stub::DeleteAll, all, &all_deleted).ok());
  // DeleteAll sends code 1 and TotalNo 0, with no payload.
  EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_DEL_DOOR, .code = 1, .total_no = 0}));

  // Status records.
  Bytes status = util::conv::ToBytes(proto::command::door::data::KXDoorStatus{
      .DoorID = 2, .IsOpen = 1, .IsUnlocked = 1, .AlarmFlags = 1, .LastOpenTime = 1234});
  d.ScriptOnce(Command::KX_CMD_GET_DOOR_STATUS, {.payload = status});
  ruvo::door::GetStatusRequest sreq;
  sreq.set_deviceid(11);
  ruvo::door::GetStatusResponse sresp;
  ASSERT_TRUE(Door(&ruvo::door::Door::Stub::GetStatus, sreq, &sresp).ok());
  ASSERT_EQ(sresp.status_size(), 1);
  EXPECT_EQ(sresp.status(0).doorid(), 2u);
  EXPECT_TRUE(sresp.status(0).isopen());
  EXPECT_TRUE(sresp.status(0).isunlocked());
  EXPECT_FALSE(sresp.status(0).heldopen());
  EXPECT_EQ(sresp.status(0).alarmflags(), 1u);
  EXPECT_EQ(sresp.status(0).lastopentime(), 1234u);
}

// A floor with DeviceID 0 is skipped on reading: later floors move up.
TEST_P(DoorLiftTest, LiftListReadReturnsWhatWasAddedWithoutUnusedFloors) {
  // 4848 bytes is two 2424-byte lift records.
  simdev::SimDevice& d = Connect(12);
  ruvo::lift::AddRequest add;
  add.set_deviceid(12);
  *add.add_lifts() = SampleLift(1);
  *add.add_lifts() = SampleLift(2);
  // Lift 2's floor 1 gets DeviceID 0, so the read drops it.
  add.mutable_lifts(1)->mutable_floors(1)->set_deviceid(0);
  ruvo::lift::AddResponse added;
  ASSERT_TRUE(Lift(&ruvo::lift::Lift::Stub::Add, add, &added).ok());
  Bytes stored;
  ASSERT_TRUE(Sent(d, {.command = Command::KX_CMD_SET_LIFT, .param1 = 2}, &stored));
  ASSERT_EQ(stored.size(), 4848u);

  d.ScriptOnce(Command::KX_CMD_GET_LIFT, {.payload = stored, .fragments = 2});
  ruvo::lift::GetListRequest get;
  get.set_deviceid(12);
  ruvo::lift::GetListResponse got;
  ASSERT_TRUE(Lift(&ruvo::lift::Lift::Stub::GetList, get, &got).ok());
  // The expected read: lift 2 without that floor, its floor 2 moved up.
  ruvo::lift::LiftInfo shifted = add.lifts(1);
  shifted.mutable_floors()->DeleteSubrange(1, 1);
  EXPECT_EQ(Serialised(got.lifts()), (std::vector<std::string>{add.lifts(0).SerializeAsString(),
                                                                shifted.SerializeAsString()}));

  // NumFloors 3 with only floor 2 set: the read returns all three floors.
  proto::command::lift::data::KXLiftStatus st{.LiftID = 2, .NumFloors = 3, .AlarmFlags = 4, .TamperOn = 1};
  st.Floors[2] = {.Activated = 1, .ActivateFlags = 8};
  d.ScriptOnce(Command::KX_CMD_GET_LIFT_STATUS, {.payload = util::conv::ToBytes(st)});
  ruvo::lift::GetStatusRequest sreq;
  sreq.set_deviceid(12);
  ruvo::lift::GetStatusResponse sresp;
  ASSERT_TRUE(Lift(&ruvo::lift::Lift::Stub::GetStatus, sreq, &sresp).ok());
  ASSERT_EQ(sresp.status_size(), 1);
  EXPECT_EQ(sresp.status(0).alarmflags(), 4u);
  EXPECT_TRUE(sresp.status(0).tamperon());
  ASSERT_EQ(sresp.status(0).floors_size(), 3);
  EXPECT_TRUE(sresp.status(0).floors(2).activated());
  EXPECT_EQ(sresp.status(0).floors(2).activateflags(), 8u);
  EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_GET_LIFT_STATUS, .code = 1}));
}

// One scripted reply that a list or status read must refuse.
struct ReadCase {
  std::string name;
  Command command;
  Bytes reply;
  std::string text;  // the whole message, or its start when `prefix`
  bool prefix = false;
};

TEST_P(DoorLiftTest, ReadsOfEmptyMalformedOrOverCountedRepliesFail) {
  simdev::SimDevice& d = Connect(13);
  // Issues the read that matches the command and reports how many items came back.
  auto read = [&](Command c, int* n) -> grpc::Status {
    *n = -1;
    switch (c) {
      case Command::KX_CMD_GET_DOOR: {
        ruvo::door::GetListRequest req;
        req.set_deviceid(13);
        ruvo::door::GetListResponse resp;
        grpc::Status s = Door(&ruvo::door::Door::Stub::GetList, req, &resp);
        *n = resp.doors_size();
        return s;
      }
      case Command::KX_CMD_GET_DOOR_STATUS: {
        ruvo::door::GetStatusRequest req;
        req.set_deviceid(13);
        ruvo::door::GetStatusResponse resp;
        grpc::Status s = Door(&ruvo::door::Door::Stub::GetStatus, req, &resp);
        *n = resp.status_size();
        return s;
      }
      case Command::KX_CMD_GET_LIFT: {
        ruvo::lift::GetListRequest req;
        req.set_deviceid(13);
        ruvo::lift::GetListResponse resp;
        grpc::Status s = Lift(&ruvo::lift::Lift::Stub::GetList, req, &resp);
        *n = resp.lifts_size();
        return s;
      }
      default: {
        ruvo::lift::GetStatusRequest req;
        req.set_deviceid(13);
        ruvo::lift::GetStatusResponse resp;
        grpc::Status s = Lift(&ruvo::lift::Lift::Stub::GetStatus, req, &resp);
        *n = resp.status_size();
        return s;
      }
    }
  };
  // Empty replies are empty lists.
  for (Command c : {Command::KX_CMD_GET_DOOR, Command::KX_CMD_GET_DOOR_STATUS, Command::KX_CMD_GET_LIFT,
                    Command::KX_CMD_GET_LIFT_STATUS}) {
    int n = 0;
    EXPECT_TRUE(read(c, &n).ok());
    EXPECT_EQ(n, 0);
  }

  // Counts past the limits: 17 groups where 16 fit, 256 floors where 255 fit.
  proto::command::door::data::KXDoor door17;
  door17.NumDualAuthApprovalGroups = 17;
  proto::command::lift::data::KXLift lift17;
  lift17.NumDualAuthApprovalGroups = 17;
  proto::command::lift::data::KXLiftStatus status256;
  status256.NumFloors = 256;
  // The tail cases have sizes that leave a partial record at the end, such as two 2000-byte doors
  // plus 7 bytes.
  const std::vector<ReadCase> cases = {
      {"door tail", Command::KX_CMD_GET_DOOR, Bytes(2000 * 2 + 7), "Invalid door list data: unexpected EOF"},
      {"door status tail", Command::KX_CMD_GET_DOOR_STATUS, Bytes(20), "Invalid door status data: unexpected EOF"},
      {"lift tail", Command::KX_CMD_GET_LIFT, Bytes(2424 + 1), "Invalid lift data: unexpected EOF"},
      {"lift status tail", Command::KX_CMD_GET_LIFT_STATUS, Bytes(776 + 3),
       "Invalid lift status data: unexpected EOF"},
      {"door groups", Command::KX_CMD_GET_DOOR, util::conv::ToBytes(door17), "Invalid door list data", true},
      {"lift groups", Command::KX_CMD_GET_LIFT, util::conv::ToBytes(lift17), "Invalid lift data", true},
      {"lift status floors", Command::KX_CMD_GET_LIFT_STATUS, util::conv::ToBytes(status256),
       "Invalid lift status data", true},
  };
  // Each case is scripted for one reply; a refused read must also return an empty list.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    d.ScriptOnce(c.command, {.payload = c.reply});
    int n = 0;
    grpc::Status s = read(c.command, &n);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    if (c.prefix) {
      EXPECT_TRUE(absl::StartsWith(s.error_message(), c.text)) << s.error_message();
    } else {
      EXPECT_EQ(s.error_message(), c.text);
    }
    EXPECT_EQ(n, 0);
  }
}

// One door operation or floor command, and what it must put on the wire.
struct FlagCase {
  std::string name;
  // Takes the device so each case can run against a connected and an unconnected device.
  std::function<grpc::Status(DoorLiftTest&, uint32_t device)> call;
  Wire wire;
};

// Builds a door request for the given door IDs.
template <typename Req>
Req DoorIds(uint32_t device, const Ids& ids) {
  Req r;
  r.set_deviceid(device);
  r.mutable_doorids()->Add(ids.begin(), ids.end());
  return r;
}

// Builds a floor request for one lift and the given floor indexes.
template <typename Req>
Req Floors(uint32_t device, uint32_t lift, const Ids& floors) {
  Req r;
  r.set_deviceid(device);
  r.set_liftid(lift);
  r.mutable_floorindexes()->Add(floors.begin(), floors.end());
  return r;
}

// On the wire, code is the flag's low byte (0x104 → 4, 0x101 → 1). Param1 counts the door or lift
// IDs for door operations and the lift alarm, but carries the lift ID for floor commands. Door IDs
// go out as 4-byte little-endian (0x01020304 → 4, 3, 2, 1), floor indexes as 2-byte. 70000 keeps
// its low 16 bits: 70000 − 65536 = 4464 = 0x1170. Empty lists still send a packet with an empty
// payload.
std::vector<FlagCase> FlagCases() {
  namespace door = ruvo::door;
  namespace lift = ruvo::lift;
  return {
      {"door lock",
       [](DoorLiftTest& t, uint32_t dev) {
         auto r = DoorIds<door::LockRequest>(dev, {7});
         r.set_doorflag(0x104);
         door::LockResponse resp;
         return t.Door(&door::Door::Stub::Lock, r, &resp);
       },
       {Command::KX_CMD_LOCK_DOOR, 4, 1, 1, {7, 0, 0, 0}}},
      {"door unlock",
       [](DoorLiftTest& t, uint32_t dev) {
         auto r = DoorIds<door::UnlockRequest>(dev, {1, 2});
         r.set_doorflag(4);
         door::UnlockResponse resp;
         return t.Door(&door::Door::Stub::Unlock, r, &resp);
       },
       {Command::KX_CMD_UNLOCK_DOOR, 4, 2, 1, {1, 0, 0, 0, 2, 0, 0, 0}}},
      {"door release",
       [](DoorLiftTest& t, uint32_t dev) {
         auto r = DoorIds<door::ReleaseRequest>(dev, {0x01020304});
         r.set_doorflag(2);
         door::ReleaseResponse resp;
         return t.Door(&door::Door::Stub::Release, r, &resp);
       },
       {Command::KX_CMD_RELEASE_DOOR, 2, 1, 1, {4, 3, 2, 1}}},
      {"door alarm, empty",
       [](DoorLiftTest& t, uint32_t dev) {
         auto r = DoorIds<door::SetAlarmRequest>(dev, {});
         door::SetAlarmResponse resp;
         return t.Door(&door::Door::Stub::SetAlarm, r, &resp);
       },
       {Command::KX_CMD_SET_DOOR_ALARM, 0, 0, 1, {}}},
      {"lift alarm",
       [](DoorLiftTest& t, uint32_t dev) {
         lift::SetAlarmRequest r;
         r.set_deviceid(dev);
         r.add_liftids(5);
         r.add_liftids(6);
         r.set_alarmflag(0x101);
         lift::SetAlarmResponse resp;
         return t.Lift(&lift::Lift::Stub::SetAlarm, r, &resp);
       },
       {Command::KX_CMD_SET_LIFT_ALARM, 1, 2, 1, {5, 0, 0, 0, 6, 0, 0, 0}}},
      {"floor activate",
       [](DoorLiftTest& t, uint32_t dev) {
         auto r = Floors<lift::ActivateRequest>(dev, 12, {0, 3, 7});
         r.set_activateflag(4);
         lift::ActivateResponse resp;
         return t.Lift(&lift::Lift::Stub::Activate, r, &resp);
       },
       {Command::KX_CMD_ACTIVATE_FLOOR, 4, 12, 1, {0, 0, 3, 0, 7, 0}}},
      {"floor deactivate, wide index",
       [](DoorLiftTest& t, uint32_t dev) {
         auto r = Floors<lift::DeactivateRequest>(dev, 3, {70000});
         r.set_deactivateflag(0x108);
         lift::DeactivateResponse resp;
         return t.Lift(&lift::Lift::Stub::Deactivate, r, &resp);
       },
       {Command::KX_CMD_DEACTIVATE_FLOOR, 8, 3, 1, {0x70, 0x11}}},  // 70000 → 4464
      {"floor release, empty",
       [](DoorLiftTest& t, uint32_t dev) {
         auto r = Floors<lift::ReleaseRequest>(dev, 9, {});
         r.set_floorflag(1);
         lift::ReleaseResponse resp;
         return t.Lift(&lift::Lift::Stub::Release, r, &resp);
       },
       {Command::KX_CMD_RELEASE_FLOOR, 1, 9, 1, {}}},
  };
}

// Each case goes once to connected device 14 and once to unconnected 99, which must fail with the
// lookup's NotFound message.
TEST_P(DoorLiftTest, DoorOperationsAndFloorCommandsSendTheirPackets) {
  simdev::SimDevice& d = Connect(14);
  for (const FlagCase& c : FlagCases()) {
    SCOPED_TRACE(c.name);
    grpc::Status s = c.call(*this, 14);
    EXPECT_TRUE(s.ok()) << s.error_message();
    EXPECT_TRUE(Sent(d, c.wire));
    // A device that is not connected: status 5, nothing sent.
    s = c.call(*this, 99);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(s.error_message(), "Cannot get connection");
  }
}

TEST_P(DoorLiftTest, DoorOperationPassesDeviceErrorsTimeoutsAndEarlyAcknowledgements) {
  simdev::SimDevice& d = Connect(15);
  // The door unlock case.
  const FlagCase c = FlagCases()[1];
  // Code 0x0100 in the reply must surface as an Internal error carrying the device's packet error.
  d.ScriptOnce(c.wire.command, {.code = 0x0100});
  grpc::Status s = c.call(*this, 15);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(absl::StartsWith(s.error_message(), kDeviceErrorText)) << s.error_message();

  // An acknowledgement ahead of the reply still ends in success.
  d.ScriptOnce(c.wire.command, {.ack_first = true});
  s = c.call(*this, 15);
  EXPECT_TRUE(s.ok()) << s.error_message();

  // Shortened time-outs come before the silent reply, which only a time-out ends.
  ShortTimeouts();
  d.ScriptOnce(c.wire.command, {.silent = true});
  s = c.call(*this, 15);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), kTimeoutText);
}

// A change that breaks one lift limit, and the exact refusal.
struct LimitCase {
  std::string name;
  std::function<void(ruvo::lift::LiftInfo&)> breach;
  std::string text;
};

TEST_P(DoorLiftTest, LiftValidationRefusesTheFirstBreachAndSendsNothing) {
  simdev::SimDevice& d = Connect(16);
  // Appends n default elements to a repeated field.
  auto many = [](auto* list, int n) {
    for (int i = 0; i < n; ++i) {
      list->Add();
    }
  };
  // Counts add to SampleLift's: 2 + 3 = 5 devices > 4, 1 + 4 = 5 dual-auth devices > 4, 3 + 253 =
  // 256 floors > 255, 0 + 17 groups > 16, 1 + 2 = 3 alarms > 2. "first wins" breaks floors (303)
  // and devices, and gets the devices message.
  const std::vector<LimitCase> cases = {
      {"devices", [&](auto& l) { many(l.mutable_deviceids(), 3); }, "Too many devices: 5 > 4"},
      {"dual auth devices", [&](auto& l) { many(l.mutable_dualauthrequireddeviceids(), 4); },
       "Too many devices required for dual auth: 5 > 4"},
      {"floors", [&](auto& l) { many(l.mutable_floors(), 253); }, "Too many floors: 256 > 255"},
      {"groups", [&](auto& l) { many(l.mutable_dualauthapprovalgroupids(), 17); }, "Too many dual auth groups: 17 > 16"},
      {"alarms", [&](auto& l) { many(l.mutable_alarms(), 2); }, "Too many alarms: 3 > 2"},
      // Devices are checked before floors.
      {"first wins",
       [&](auto& l) {
         many(l.mutable_floors(), 300);
         many(l.mutable_deviceids(), 3);
       },
       "Too many devices: 5 > 4"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Unconnected device 99 gets the same INVALID_ARGUMENT, so validation runs before the
    // connection lookup.
    for (uint32_t device : {16u, 99u}) {
      ruvo::lift::AddRequest add;
      add.set_deviceid(device);
      *add.add_lifts() = SampleLift(1);
      *add.add_lifts() = SampleLift(2);
      c.breach(*add.mutable_lifts(1));  // a failing second lift sends the first neither
      ruvo::lift::AddResponse resp;
      grpc::Status s = Lift(&ruvo::lift::Lift::Stub::Add, add, &resp);
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
      EXPECT_EQ(s.error_message(), c.text);
    }
  }
  // An AddRequest with no lifts is refused too.
  ruvo::lift::AddRequest empty;
  empty.set_deviceid(16);
  ruvo::lift::AddResponse resp;
  grpc::Status s = Lift(&ruvo::lift::Lift::Stub::Add, empty, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "Lifts should not be nil");
  // Refused before the lookup: nothing can be on its way.
  for (const simdev::Received& r : d.ReceivedPackets()) {
    EXPECT_NE(r.header.Command, Command::KX_CMD_SET_LIFT);
  }

  // At the limits the lift is sent; a valid lift for an unconnected device is 5.
  ruvo::lift::AddRequest full;
  full.set_deviceid(16);
  ruvo::lift::LiftInfo* l = full.add_lifts();
  *l = SampleLift(3);
  many(l->mutable_deviceids(), 2);
  many(l->mutable_dualauthrequireddeviceids(), 3);
  many(l->mutable_floors(), 252);
  many(l->mutable_dualauthapprovalgroupids(), 16);
  many(l->mutable_alarms(), 1);
  ASSERT_TRUE(Lift(&ruvo::lift::Lift::Stub::Add, full, &resp).ok());
  Bytes stored;
  ASSERT_TRUE(Sent(d, {.command = Command::KX_CMD_SET_LIFT, .param1 = 1}, &stored));
  // NumFloors, at offset 172, holds 255.
  EXPECT_EQ(stored[172], 255);
  // The same valid lift sent to an unconnected device passes validation and then fails the lookup
  // with NotFound.
  full.set_deviceid(99);
  s = Lift(&ruvo::lift::Lift::Stub::Add, full, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
}

// The Bool parameter runs every test once per link, plain TCP and TLS, named by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, DoorLiftTest, testing::Bool(), servicetest::LinkName);

}  // namespace door_lift_test
}  // namespace accesstest
