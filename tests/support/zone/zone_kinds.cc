/*
 * Builds the table that zone tests run over. Each ZoneKindCase holds a kind's command codes,
 * record size, byte offsets and limits, together with a golden zone and the exact device record it
 * must encode to, sample zones and call wrappers. FillCalls derives every call from the generated
 * service type, taking request and response types from the stub's method signatures. The wrappers
 * therefore trade only serialised zones and ids, and one test body serves every kind. The free
 * helpers check what the simulated device received, build little-endian payloads and records, and
 * edit serialised zones through protobuf reflection.
 */
#include "support/zone/zone_kinds.h"

#include "google/protobuf/descriptor.h"
#include "orvelin/service/apb_zone/apb_zone.grpc.pb.h"
#include "orvelin/service/fire_zone/fire_zone.grpc.pb.h"
#include "orvelin/service/interlock_zone/interlock_zone.grpc.pb.h"
#include "orvelin/service/intrusion_zone/intrusion_zone.grpc.pb.h"
#include "orvelin/service/lift_zone/lift_zone.grpc.pb.h"
#include "orvelin/service/lock_zone/lock_zone.grpc.pb.h"
#include "orvelin/service/timed_apb_zone/timed_apb_zone.grpc.pb.h"
#include "support/zone/zone_graph.h"

namespace zonetest {

using namespace std::chrono_literals;

namespace {

using accesstest::Invoke;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Only the specialisation is defined. It matches a pointer to a stub member of the form
// Status(ClientContext*, const Req&, Resp*) and exposes Req and Resp; a method of any other shape
// fails to compile.
template <typename M>
struct StubCall;
template <typename S, typename Req, typename Resp>
struct StubCall<grpc::Status (S::*)(grpc::ClientContext*, const Req&, Resp*)> {
  using Request = Req;
  using Response = Resp;
};
// Takes the method pointer itself as template argument, so `Req<&Stub::Get>` names Get's request
// type without naming the kind's message.
template <auto M>
using Req = typename StubCall<decltype(M)>::Request;
template <auto M>
using Resp = typename StubCall<decltype(M)>::Response;

// The calls of the generated service `Service`, each over a stub on the
// graph's channel.
template <typename Service>
void FillCalls(ZoneKindCase& k) {
  using Stub = typename Service::Stub;
  // Zones come back as serialised strings so the table stays type-free. `out` is cleared after the
  // call returns and filled from `resp` whatever the status, so a caller checks the returned
  // status before trusting `out`.
  k.read = [](ZoneGraph& g, uint32_t device, Records* out) {
    Req<&Stub::Get> r;
    r.set_deviceid(device);
    Resp<&Stub::Get> resp;
    // A fresh stub is made per call over the graph's one channel; nothing is kept between calls.
    grpc::Status s = Invoke(*Service::NewStub(g.channel), &Stub::Get, r, &resp);
    out->clear();
    for (const auto& z : resp.zones()) {
      out->push_back(z.SerializeAsString());
    }
    return s;
  };
  k.add = [](ZoneGraph& g, uint32_t device, const Records& zones) {
    Req<&Stub::Add> r;
    r.set_deviceid(device);
    for (const std::string& z : zones) {
      // Each record must parse as the kind's ZoneInfo. A parse failure fails the test through
      // EXPECT, but the request is still sent with whatever the parse left.
      EXPECT_TRUE(r.add_zones()->ParseFromString(z));
    }
    Resp<&Stub::Add> resp;
    return Invoke(*Service::NewStub(g.channel), &Stub::Add, r, &resp);
  };
  k.remove = [](ZoneGraph& g, uint32_t device, const Ids& ids) {
    Req<&Stub::Delete> r;
    r.set_deviceid(device);
    // Ids go into the request in the order given, duplicates included.
    r.mutable_zoneids()->Add(ids.begin(), ids.end());
    Resp<&Stub::Delete> resp;
    return Invoke(*Service::NewStub(g.channel), &Stub::Delete, r, &resp);
  };
  // Only the device id is set, so the gateway chooses what "all" covers.
  k.remove_all = [](ZoneGraph& g, uint32_t device) {
    Req<&Stub::DeleteAll> r;
    r.set_deviceid(device);
    Resp<&Stub::DeleteAll> resp;
    return Invoke(*Service::NewStub(g.channel), &Stub::DeleteAll, r, &resp);
  };
  // The same `alarmed` value applies to every id in the list.
  k.set_alarm = [](ZoneGraph& g, uint32_t device, const Ids& ids, bool alarmed) {
    Req<&Stub::SetAlarm> r;
    r.set_deviceid(device);
    r.mutable_zoneids()->Add(ids.begin(), ids.end());
    r.set_alarmed(alarmed);
    Resp<&Stub::SetAlarm> resp;
    return Invoke(*Service::NewStub(g.channel), &Stub::SetAlarm, r, &resp);
  };
  k.status = [](ZoneGraph& g, uint32_t device, const Ids& ids, Statuses* out) {
    Req<&Stub::GetStatus> r;
    r.set_deviceid(device);
    r.mutable_zoneids()->Add(ids.begin(), ids.end());
    Resp<&Stub::GetStatus> resp;
    grpc::Status s = Invoke(*Service::NewStub(g.channel), &Stub::GetStatus, r, &resp);
    // `out` is replaced, not appended to.
    out->assign(resp.status().begin(), resp.status().end());
    return s;
  };
  // Only services whose stub has a `Clear` method get `clear_users` and `clear_all`; for all
  // others both stay empty std::function objects. Calling an empty one throws
  // std::bad_function_call. The branch also uses `ClearAll`, so a stub with `Clear` must have both
  // for this to compile.
  if constexpr (requires { &Stub::Clear; }) {
    k.clear_users = [](ZoneGraph& g, uint32_t device, uint32_t zone_id, const std::vector<std::string>& users) {
      Req<&Stub::Clear> r;
      r.set_deviceid(device);
      r.set_zoneid(zone_id);
      for (const std::string& u : users) {
        r.add_userids(u);
      }
      Resp<&Stub::Clear> resp;
      return Invoke(*Service::NewStub(g.channel), &Stub::Clear, r, &resp);
    };
    k.clear_all = [](ZoneGraph& g, uint32_t device, uint32_t zone_id) {
      Req<&Stub::ClearAll> r;
      r.set_deviceid(device);
      r.set_zoneid(zone_id);
      Resp<&Stub::ClearAll> resp;
      return Invoke(*Service::NewStub(g.channel), &Stub::ClearAll, r, &resp);
    };
  }
}

// Turns a per-index sample function into `samples(n)` with indexes 1..n. For example,
// `Samples(&SampleAPB)(2)` yields the serialised zones with ids 101 and 102. Each sample function
// derives its id and other fields from `i`, which keeps the n zones distinct.
template <typename Zone>
std::function<Records(int)> Samples(Zone (*sample)(int)) {
  return [sample](int n) {
    Records out;
    for (int i = 1; i <= n; ++i) {
      out.push_back(sample(i).SerializeAsString());
    }
    return out;
  };
}

// Every sample and golden zone uses this one action. The golden records expect its device id as a
// U32 at `actions_offset` and its type one byte at four past that, for example 160 and 164 for
// anti-passback.
void AddAction(ruvo::action::Action* a, uint32_t device) {
  a->set_deviceid(device);
  a->set_type(ruvo::action::ACTION_RELEASE_ALARM);
}

// ---- anti-passback ----

// The layout and limits both anti-passback kinds share, added to `k`.
ZoneKindCase AntiPassbackCase(ZoneKindCase k) {
  // Both anti-passback kinds put alarmed at 152 and actions at 160, but they differ in total size
  // (1408 against 1216) and in where bypass groups start.
  k.alarmed_offset = 152;
  k.actions_offset = 160;
  // Each patch sets a count byte one past its limit: 65 members at 149 against the limit of 64,
  // and 17 bypass groups at 150 against 16. The golden records below hold 2 at 149 and 2 or 1 at
  // 150 for their members and groups.
  k.over_counts = {{{149, 65}}, {{150, 17}}};
  k.limits = {{"members", 64, "Too many readers"},
              {"actions", 5, "Too many actions"},
              {"bypassGroupIDs", 16, "Too many bypass groups"}};
  return k;
}

// `i` drives the id (100 + i), the name and the bypass group. The second member keeps a default
// reader type.
ruvo::apb_zone::ZoneInfo SampleAPB(int i) {
  ruvo::apb_zone::ZoneInfo z;
  z.set_zoneid(100 + i);
  z.set_name("APB " + std::to_string(i));
  z.set_type(ruvo::apb_zone::SOFT);
  z.set_resetduration(86400);
  auto* m = z.add_members();
  m->set_deviceid(11);
  m->set_readertype(ruvo::apb_zone::EXIT);
  z.add_members()->set_deviceid(12);
  AddAction(z.add_actions(), 11);
  z.add_bypassgroupids(i);
  return z;
}

ZoneKindCase APBKind() {
  // The designated initialisers leave `alarmed_offset`, `actions_offset`, `over_counts` and
  // `limits` at their defaults; AntiPassbackCase fills them in.
  ZoneKindCase k = AntiPassbackCase(
      {.name = "APB",
       .label = "APB zone",
       .set = Command::KX_CMD_SET_APB_ZONE,
       .get = Command::KX_CMD_GET_APB_ZONE,
       .del = Command::KX_CMD_DEL_APB_ZONE,
       .alarm = Command::KX_CMD_SET_APB_ZONE_ALARM,
       .clear = Command::KX_CMD_CLEAR_APB_ACCESS_RECORD,
       .zone_type = 0,
       .size = 1408,
       .zone = &ruvo::apb_zone::ZoneInfo::default_instance(),
       .samples = Samples(&SampleAPB)});
  ruvo::apb_zone::ZoneInfo z;
  // The id has four distinct bytes, so the golden record pins byte order: `U32(0, 0x01020304)`
  // writes 04 03 02 01 at offsets 0 to 3.
  z.set_zoneid(0x01020304);
  // The record expects "Lobby" at offset 4, so the surrounding spaces must not reach the device.
  z.set_name("  Lobby ");
  z.set_type(ruvo::apb_zone::SOFT);
  z.set_disabled(true);
  z.set_resetduration(86400);
  auto* m = z.add_members();
  m->set_deviceid(11);
  m->set_readertype(ruvo::apb_zone::EXIT);
  z.add_members()->set_deviceid(0x0A0B0C0D);
  AddAction(z.add_actions(), 11);
  z.add_bypassgroupids(5);
  z.add_bypassgroupids(6);
  k.golden_zone = z.SerializeAsString();
  // Members take 8 bytes each from 320: a device id, then a reader-type byte at +4, where EXIT
  // gives 1 at 324. The second member at 328 has no reader type, so 332 stays 0. Two bypass group
  // ids follow at 1344 and 1348.
  k.golden_record = RecordBytes(1408)
                        .U32(0, 0x01020304)
                        .Text(4, "Lobby")
                        .U8(148, 1)
                        .U8(149, 2)
                        .U8(150, 2)
                        .U8(151, 1)
                        .U32(156, 86400)
                        .U32(160, 11)
                        .U8(164, ruvo::action::ACTION_RELEASE_ALARM)
                        .U32(320, 11)
                        .U8(324, 1)
                        .U32(328, 0x0A0B0C0D)
                        .U32(1344, 5)
                        .U32(1348, 6)
                        .bytes();
  FillCalls<::ruvo::apb_zone::APBZone>(k);
  return k;
}

// ---- timed anti-passback ----

ruvo::timed_apb_zone::ZoneInfo SampleTimed(int i) {
  // Every sample is alarmed, and its reset duration grows with `i` (60, 120, ...), so the samples
  // differ there as well.
  ruvo::timed_apb_zone::ZoneInfo z;
  z.set_zoneid(200 + i);
  z.set_name("Timed " + std::to_string(i));
  z.set_type(ruvo::timed_apb_zone::SOFT);
  z.set_alarmed(true);
  z.set_resetduration(60 * i);
  z.add_members()->set_deviceid(11);
  z.add_members()->set_deviceid(12);
  AddAction(z.add_actions(), 12);
  z.add_bypassgroupids(i);
  return z;
}

ZoneKindCase TimedKind() {
  ZoneKindCase k = AntiPassbackCase(
      {.name = "TimedAPB",
       .label = "timed APB zone",
       .set = Command::KX_CMD_SET_TIMED_APB_ZONE,
       .get = Command::KX_CMD_GET_TIMED_APB_ZONE,
       .del = Command::KX_CMD_DEL_TIMED_APB_ZONE,
       .alarm = Command::KX_CMD_SET_TIMED_APB_ZONE_ALARM,
       .clear = Command::KX_CMD_CLEAR_TIMED_APB_ACCESS_RECORD,
       .zone_type = 1,
       .size = 1216,
       .zone = &ruvo::timed_apb_zone::ZoneInfo::default_instance(),
       .samples = Samples(&SampleTimed)});
  ruvo::timed_apb_zone::ZoneInfo z;
  z.set_zoneid(77);
  z.set_name("Gate");
  z.set_type(ruvo::timed_apb_zone::HARD);
  z.set_alarmed(true);
  // The four distinct bytes of 0x11223344 land at 156 to 159 as 44 33 22 11.
  z.set_resetduration(0x11223344);
  // 0xFFFFFFFF is the largest device id; it must reach offset 320 unchanged.
  z.add_members()->set_deviceid(0xFFFFFFFF);
  z.add_members()->set_deviceid(12);
  AddAction(z.add_actions(), 11);
  z.add_bypassgroupids(9);
  k.golden_zone = z.SerializeAsString();
  // Each member's four reserved bytes stay zero.
  k.golden_record = RecordBytes(1216)
                        .U32(0, 77)
                        .Text(4, "Gate")
                        .U8(149, 2)
                        .U8(150, 1)
                        .U8(152, 1)
                        .U32(156, 0x11223344)
                        .U32(160, 11)
                        .U8(164, ruvo::action::ACTION_RELEASE_ALARM)
                        .U32(320, 0xFFFFFFFF)
                        .U32(328, 12)
                        .U32(1152, 9)
                        .bytes();
  FillCalls<::ruvo::timed_apb_zone::TimedAPBZone>(k);
  return k;
}

// ---- fire alarm ----

ruvo::fire_zone::ZoneInfo SampleFire(int i) {
  ruvo::fire_zone::ZoneInfo z;
  z.set_zoneid(300 + i);
  z.set_name("Fire " + std::to_string(i));
  z.set_disabled(true);
  z.add_doorids(i);
  z.add_doorids(i + 1);
  auto* s = z.add_sensors();
  s->set_deviceid(11);
  s->set_port(3);
  s->set_type(ruvo::device::NORMALLY_CLOSED);
  s->set_duration(100 * i);
  AddAction(z.add_actions(), 11);
  return z;
}

ZoneKindCase FireKind() {
  // Fire has no access-record clear, so `clear` stays nullopt. Its counts sit at 148 (9 sensors
  // against 8) and 149 (33 doors against 32), matching the golden record's 2 sensors and 3 doors.
  ZoneKindCase k{.name = "FireAlarm",
                 .label = "fire alarm zone",
                 .set = Command::KX_CMD_SET_FIRE_ALARM_ZONE,
                 .get = Command::KX_CMD_GET_FIRE_ALARM_ZONE,
                 .del = Command::KX_CMD_DEL_FIRE_ALARM_ZONE,
                 .alarm = Command::KX_CMD_SET_FIRE_ALARM_ZONE_ALARM,
                 .zone_type = 2,
                 .size = 544,
                 .alarmed_offset = 150,
                 .actions_offset = 224,
                 .over_counts = {{{148, 9}}, {{149, 33}}},
                 .limits = {{"doorIDs", 32, "Too many doors"},
                            {"actions", 5, "Too many actions"},
                            {"sensors", 8, "Too many sensors"}},
                 .zone = &ruvo::fire_zone::ZoneInfo::default_instance(),
                 .samples = Samples(&SampleFire)};
  ruvo::fire_zone::ZoneInfo z;
  z.set_zoneid(9);
  z.set_name("Fire");
  z.set_alarmed(true);
  z.add_doorids(1);
  z.add_doorids(2);
  z.add_doorids(3);
  // Port 257 keeps its low byte, duration 65536 its low 16 bits.
  auto* s = z.add_sensors();
  s->set_deviceid(11);
  s->set_port(257);
  s->set_type(ruvo::device::NORMALLY_CLOSED);
  s->set_duration(65536);
  s = z.add_sensors();
  s->set_deviceid(12);
  s->set_port(2);
  s->set_duration(70);
  AddAction(z.add_actions(), 11);
  k.golden_zone = z.SerializeAsString();
  // Doors start at 416, after the actions at 224.
  k.golden_record = RecordBytes(544)
                        .U32(0, 9)
                        .Text(4, "Fire")
                        .U8(148, 2)
                        .U8(149, 3)
                        .U8(150, 1)
                        .U32(160, 11)
                        .U8(164, 1)
                        .U8(165, 1)
                        .U16(166, 0)
                        .U32(168, 12)
                        .U8(172, 2)
                        .U16(174, 70)
                        .U32(224, 11)
                        .U8(228, ruvo::action::ACTION_RELEASE_ALARM)
                        .U32(416, 1)
                        .U32(420, 2)
                        .U32(424, 3)
                        .bytes();
  FillCalls<::ruvo::fire_zone::FireAlarmZone>(k);
  return k;
}

// ---- scheduled lock ----

ruvo::lock_zone::ZoneInfo SampleLock(int i) {
  ruvo::lock_zone::ZoneInfo z;
  z.set_zoneid(400 + i);
  z.set_name("Lock " + std::to_string(i));
  z.set_lockscheduleid(i);
  z.set_unlockscheduleid(i + 1);
  z.set_bidirectionallock(true);
  z.add_doorids(i);
  AddAction(z.add_actions(), 12);
  z.add_bypassgroupids(i);
  z.add_unlockgroupids(i + 2);
  return z;
}

ZoneKindCase LockKind() {
  // Count bytes: doors at 156 (33 against 32), bypass groups at 157 and unlock groups at 158 (17
  // against 16 each). The golden record holds 2, 1 and 2 there.
  ZoneKindCase k{.name = "ScheduledLock",
                 .label = "scheduled lock zone",
                 .set = Command::KX_CMD_SET_SCHEDULED_LOCK_ZONE,
                 .get = Command::KX_CMD_GET_SCHEDULED_LOCK_ZONE,
                 .del = Command::KX_CMD_DEL_SCHEDULED_LOCK_ZONE,
                 .alarm = Command::KX_CMD_SET_SCHEDULED_LOCK_ZONE_ALARM,
                 .zone_type = 3,
                 .size = 616,
                 .alarmed_offset = 161,
                 .actions_offset = 168,
                 .over_counts = {{{156, 33}}, {{157, 17}}, {{158, 17}}},
                 .limits = {{"doorIDs", 32, "Too many doors"},
                            {"actions", 5, "Too many actions"},
                            {"bypassGroupIDs", 16, "Too many bypass groups"},
                            {"unlockGroupIDs", 16, "Too many unlock groups"}},
                 .zone = &ruvo::lock_zone::ZoneInfo::default_instance(),
                 .samples = Samples(&SampleLock)};
  ruvo::lock_zone::ZoneInfo z;
  z.set_zoneid(5);
  z.set_name("Lock");
  z.set_lockscheduleid(7);
  // The unlock schedule has its top bit set; it must land at 152 as the same four bytes, 01 00 00
  // 80.
  z.set_unlockscheduleid(0x80000001);
  z.set_bidirectionallock(true);
  z.set_disabled(true);
  z.add_doorids(1);
  z.add_doorids(2);
  AddAction(z.add_actions(), 11);
  z.add_bypassgroupids(3);
  z.add_unlockgroupids(4);
  z.add_unlockgroupids(5);
  k.golden_zone = z.SerializeAsString();
  // Disabled (160) comes before Alarmed (161) here.
  k.golden_record = RecordBytes(616)
                        .U32(0, 5)
                        .Text(4, "Lock")
                        .U32(148, 7)
                        .U32(152, 0x80000001)
                        .U8(156, 2)
                        .U8(157, 1)
                        .U8(158, 2)
                        .U8(159, 1)
                        .U8(160, 1)
                        .U32(168, 11)
                        .U8(172, ruvo::action::ACTION_RELEASE_ALARM)
                        .U32(360, 1)
                        .U32(364, 2)
                        .U32(488, 3)
                        .U32(552, 4)
                        .U32(556, 5)
                        .bytes();
  FillCalls<::ruvo::lock_zone::LockZone>(k);
  return k;
}

// ---- lift lock ----

ruvo::lift_zone::ZoneInfo SampleLiftLock(int i) {
  ruvo::lift_zone::ZoneInfo z;
  z.set_zoneid(600 + i);
  z.set_name("Lift lock " + std::to_string(i));
  z.set_activatescheduleid(i);
  z.set_deactivatescheduleid(i + 1);
  z.set_alarmed(true);
  auto* l = z.add_lifts();
  l->set_liftid(i);
  l->add_floorindexes(1);
  l->add_floorindexes(i + 2);
  AddAction(z.add_actions(), 12);
  z.add_bypassgroupids(i);
  z.add_unlockgroupids(i + 2);
  return z;
}

ZoneKindCase LiftLockKind() {
  // The last patch writes 1 at both 364 and 365, which reads back as U16 257 (1 + 1 * 256): one
  // past what a single count byte can hold.
  ZoneKindCase k{.name = "LiftLock",
                 .label = "lift lock zone",
                 .set = Command::KX_CMD_SET_LIFT_LOCK_UNLOCK_ZONE,
                 .get = Command::KX_CMD_GET_LIFT_LOCK_UNLOCK_ZONE,
                 .del = Command::KX_CMD_DEL_LIFT_LOCK_UNLOCK_ZONE,
                 .alarm = Command::KX_CMD_SET_LIFT_LOCK_UNLOCK_ZONE_ALARM,
                 .zone_type = 6,
                 .size = 8936,
                 .alarmed_offset = 161,
                 .actions_offset = 168,
                 // NumLifts, the groups, and the first lift's NumFloors (257).
                 .over_counts = {{{156, 33}}, {{157, 17}}, {{158, 17}}, {{364, 1}, {365, 1}}},
                 .limits = {{"lifts", 32, "Too many lifts"},
                            {"actions", 5, "Too many actions"},
                            {"bypassGroupIDs", 16, "Too many bypass groups"},
                            {"unlockGroupIDs", 16, "Too many unlock groups"}},
                 .zone = &ruvo::lift_zone::ZoneInfo::default_instance(),
                 .samples = Samples(&SampleLiftLock)};
  ruvo::lift_zone::ZoneInfo z;
  z.set_zoneid(5);
  z.set_name("Lifts");
  z.set_activatescheduleid(7);
  z.set_deactivatescheduleid(9);
  z.set_disabled(true);
  // Floor index 300 keeps its low byte; a lift with no floors counts 0.
  auto* l = z.add_lifts();
  l->set_liftid(3);
  l->add_floorindexes(1);
  l->add_floorindexes(300);
  l->add_floorindexes(255);
  z.add_lifts()->set_liftid(4);
  AddAction(z.add_actions(), 11);
  z.add_bypassgroupids(3);
  z.add_unlockgroupids(4);
  z.add_unlockgroupids(5);
  k.golden_zone = z.SerializeAsString();
  // Past the lift table, bypass groups sit at 8808 and unlock groups at 8872.
  k.golden_record = RecordBytes(8936)
                        .U32(0, 5)
                        .Text(4, "Lifts")
                        .U32(148, 7)
                        .U32(152, 9)
                        .U8(156, 2)
                        .U8(157, 1)
                        .U8(158, 2)
                        .U8(160, 1)
                        .U32(168, 11)
                        .U8(172, ruvo::action::ACTION_RELEASE_ALARM)
                        .U32(360, 3)
                        .U16(364, 3)
                        .U8(368, 1)
                        .U8(369, 44)
                        .U8(370, 255)
                        .U32(624, 4)
                        .U32(8808, 3)
                        .U32(8872, 4)
                        .U32(8876, 5)
                        .bytes();
  FillCalls<::ruvo::lift_zone::LiftZone>(k);
  return k;
}

// ---- intrusion alarm and interlock (records of variable length) ----

ruvo::intrusion_zone::ZoneInfo SampleIntrusion(int i) {
  // The card data is 32 bytes of value `i`, so each sample's card differs too.
  ruvo::intrusion_zone::ZoneInfo z;
  z.set_zoneid(500 + i);
  z.set_name("Intrusion " + std::to_string(i));
  z.set_armdelay(10);
  z.set_alarmdelay(i);
  auto* m = z.add_members();
  m->set_deviceid(11);
  m->set_input(ruvo::intrusion_zone::INPUT_CARD);
  m->set_operation(ruvo::intrusion_zone::OPERATION_TOGGLE);
  auto* in = z.add_inputs();
  in->set_deviceid(12);
  in->set_port(i);
  in->set_operation(ruvo::intrusion_zone::OPERATION_ALARM);
  auto* o = z.add_outputs();
  o->set_event(0x1300);
  AddAction(o->mutable_action(), 11);
  auto* c = z.add_cards();
  c->set_type(ruvo::card::CARD_TYPE_CSN);
  c->set_size(4);
  c->set_data(std::string(32, static_cast<char>(i)));
  z.add_doorids(i);
  z.add_groupids(i + 1);
  return z;
}

ruvo::interlock_zone::ZoneInfo SampleInterlock(int i) {
  ruvo::interlock_zone::ZoneInfo z;
  z.set_zoneid(700 + i);
  z.set_name("Interlock " + std::to_string(i));
  auto* in = z.add_inputs();
  in->set_deviceid(12);
  in->set_port(i);
  in->set_switchtype(ruvo::device::NORMALLY_CLOSED);
  in->set_duration(100);
  in->set_operation(ruvo::interlock_zone::OPERATION_ENRTY);
  auto* o = z.add_outputs();
  o->set_event(0x1400);
  AddAction(o->mutable_action(), 12);
  z.add_doorids(i);
  z.add_doorids(i + 1);
  return z;
}

ZoneKindCase IntrusionKind() {
  // The size sums every list at its limit: 168 fixed bytes, 128 members of 8, inputs of 12,
  // outputs of 36, cards of 34, 64 doors of 4 and 128 groups of 4, 12456 bytes in all. No golden
  // record or offsets are set.
  ZoneKindCase k{.name = "IntrusionAlarm",
                 .label = "intrusion alarm zone",
                 .set = Command::KX_CMD_SET_INTRUSION_ALARM_ZONE,
                 .get = Command::KX_CMD_GET_INTRUSION_ALARM_ZONE,
                 .del = Command::KX_CMD_DEL_INTRUSION_ALARM_ZONE,
                 .alarm = Command::KX_CMD_SET_INTRUSION_ALARM_ZONE_ALARM,
                 .zone_type = 4,
                 .size = 168 + 128 * 8 + 128 * 12 + 128 * 36 + 128 * 34 + 64 * 4 + 128 * 4,
                 .limits = {{"members", 128, "Too many members"},
                            {"inputs", 128, "Too many inputs"},
                            {"outputs", 128, "Too many outputs"},
                            {"cards", 128, "Too many cards"},
                            {"doorIDs", 64, "Too many doors"},
                            {"groupIDs", 128, "Too many groups"}},
                 .zone = &ruvo::intrusion_zone::ZoneInfo::default_instance(),
                 .samples = Samples(&SampleIntrusion)};
  FillCalls<::ruvo::intrusion_zone::IntrusionAlarmZone>(k);
  return k;
}

ZoneKindCase InterlockKind() {
  // At the limits the size is 160 + 48 + 288 + 16 = 512 bytes.
  ZoneKindCase k{.name = "Interlock",
                 .label = "interlock zone",
                 .set = Command::KX_CMD_SET_INTERLOCK_ZONE,
                 .get = Command::KX_CMD_GET_INTERLOCK_ZONE,
                 .del = Command::KX_CMD_DEL_INTERLOCK_ZONE,
                 .alarm = Command::KX_CMD_SET_INTERLOCK_ZONE_ALARM,
                 .zone_type = 5,
                 .size = 160 + 4 * 12 + 8 * 36 + 4 * 4,
                 .limits = {{"inputs", 4, "Too many inputs"},
                            {"outputs", 8, "Too many outputs"},
                            {"doorIDs", 4, "Too many doors"}},
                 .zone = &ruvo::interlock_zone::ZoneInfo::default_instance(),
                 .samples = Samples(&SampleInterlock)};
  FillCalls<::ruvo::interlock_zone::InterlockZone>(k);
  return k;
}

}  // namespace

// Each call rebuilds every case, including its golden zone, record and call wrappers.
std::vector<ZoneKindCase> ZoneKinds() { return {APBKind(), TimedKind(), FireKind(), LockKind(), LiftLockKind()}; }

std::vector<ZoneKindCase> BlobZoneKinds() { return {IntrusionKind(), InterlockKind()}; }

// Waits up to 5 seconds for the next `want.command`, then compares Code, Param1, Param2, TotalNo
// and the payload exactly. PayloadSize is not compared, but it is printed on a mismatch so a
// length difference shows; the payload bytes themselves are not printed.
testing::AssertionResult Sent(simdev::SimDevice& d, const Wire& want) {
  simdev::Received got;
  if (testing::AssertionResult r = d.ExpectCommand(want.command, 5s, &got); !r) {
    return r;
  }
  const auto& h = got.header;
  if (h.Code != want.code || h.Param1 != want.param1 || h.Param2 != want.param2 || h.TotalNo != want.total_no ||
      got.payload != want.payload) {
    return testing::AssertionFailure() << "Code " << h.Code << " Param1 " << h.Param1 << " Param2 " << h.Param2
                                       << " TotalNo " << h.TotalNo << " PayloadSize " << h.PayloadSize;
  }
  return testing::AssertionSuccess();
}

// The checks use EXPECT, so a mismatch fails the test but the payload still returns for further
// comparison.
Bytes Added(simdev::SimDevice& d, Command command, uint32_t count) {
  simdev::Received got;
  EXPECT_TRUE(d.ExpectCommand(command, 5s, &got));
  EXPECT_EQ(got.header.Param1, count);
  EXPECT_EQ(got.header.Code, 0);
  EXPECT_EQ(got.header.TotalNo, 1);
  return got.payload;
}

// Four little-endian bytes per id, in order: {1, 0x0102} gives 01 00 00 00 02 01 00 00. An empty
// list gives an empty payload.
Bytes U32s(const Ids& ids) {
  Bytes out;
  for (uint32_t id : ids) {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<uint8_t>(id >> (8 * i)));
    }
  }
  return out;
}


std::string Edited(const ZoneKindCase& k, const std::string& zone, const std::function<void(Message&)>& edit) {
  // `New()` on the kind's default instance gives an empty message of the same concrete type, owned
  // here. This lets `edit` work on any kind without the caller naming it.
  std::unique_ptr<Message> m(k.zone->New());
  EXPECT_TRUE(m->ParseFromString(zone));
  edit(*m);
  return m->SerializeAsString();
}

void Resize(Message& zone, const std::string& field, int n) {
  const FieldDescriptor* f = zone.GetDescriptor()->FindFieldByName(field);
  // A failed ASSERT returns from Resize alone; the calling test keeps running unless it checks for
  // a fatal failure.
  ASSERT_NE(f, nullptr) << field;
  ASSERT_TRUE(f->is_repeated()) << field;
  const google::protobuf::Reflection* r = zone.GetReflection();
  // The field is cleared first, so `n` is the final count whatever the zone held before.
  r->ClearField(&zone, f);
  for (int i = 0; i < n; ++i) {
    // Message entries are added with defaults. Scalar entries get 1..n through AddUInt32, so
    // resizing "doorIDs" to 33 gives ids 1 to 33: distinct and nonzero.
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      r->AddMessage(&zone, f);
    } else {
      r->AddUInt32(&zone, f, static_cast<uint32_t>(i + 1));
    }
  }
}

// `at()` checks the offset against the size fixed at construction, so an offset past the end fails
// instead of growing the record.
RecordBytes& RecordBytes::U8(size_t at, uint8_t v) {
  bytes_.at(at) = v;
  return *this;
}
// The low byte goes first: `U16(364, 257)` writes 01 at 364 and 01 at 365.
RecordBytes& RecordBytes::U16(size_t at, uint16_t v) {
  U8(at, static_cast<uint8_t>(v));
  return U8(at + 1, static_cast<uint8_t>(v >> 8));
}
// The low half goes first, through U16, so `U32(156, 0x11223344)` writes 44 33 22 11.
RecordBytes& RecordBytes::U32(size_t at, uint32_t v) {
  U16(at, static_cast<uint16_t>(v));
  return U16(at + 2, static_cast<uint16_t>(v >> 16));
}
// No terminator or padding is written. Bytes after the text stay zero from construction, so a
// short name ends in zeros.
RecordBytes& RecordBytes::Text(size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    U8(at + i, static_cast<uint8_t>(text[i]));
  }
  return *this;
}

}  // namespace zonetest
