// The intrusion alarm and interlock zone services end to end (gRPC client →
// service → zone command layer → simulated device over TCP and TLS): zones of
// variable length with their golden layouts, several zones back to back, the
// failure text of a reply that stops in each part, validation, the arm and
// alarm forms and the values that are cut to their fields.

#include <gtest/gtest.h>

#include <numeric>

#include "orvelin/service/interlock_zone/interlock_zone.grpc.pb.h"
#include "orvelin/service/intrusion_zone/intrusion_zone.grpc.pb.h"
#include "support/service/service_fixture.h"
#include "support/zone/zone_graph.h"
#include "support/zone/zone_kinds.h"

namespace zonetest {
namespace zone_intrusion_interlock_test {

using namespace std::chrono_literals;
using google::protobuf::Message;
namespace intrusion = ruvo::intrusion_zone;
namespace interlock = ruvo::interlock_zone;

// Reads a little-endian 32-bit value. The top byte is widened first, so shifting it by 24 cannot
// overflow a signed int.
uint32_t U32At(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// 2 members, 1 input, 1 card of 10 data bytes, 3 doors.
intrusion::ZoneInfo GoldenIntrusion(uint32_t id) {
  intrusion::ZoneInfo z;
  z.set_zoneid(id);
  z.set_name("Hall");
  z.set_armdelay(10);
  z.set_alarmdelay(5);
  auto* m = z.add_members();
  m->set_deviceid(11);
  m->set_input(intrusion::INPUT_CARD);
  m->set_operation(intrusion::OPERATION_ARM);
  m = z.add_members();
  m->set_deviceid(12);
  m->set_input(intrusion::INPUT_ALL);
  m->set_operation(intrusion::OPERATION_CLEAR_ALARM);
  auto* in = z.add_inputs();
  in->set_deviceid(21);
  in->set_port(2);
  in->set_switchtype(ruvo::device::NORMALLY_CLOSED);
  // 0x0304 has two distinct bytes, so the layout shows it written low byte first (4, 3).
  in->set_duration(0x0304);
  in->set_operation(intrusion::OPERATION_ALARM);
  auto* c = z.add_cards();
  c->set_type(ruvo::card::CARD_TYPE_CSN);
  c->set_size(10);
  c->set_data(std::string("0123456789"));
  z.add_doorids(31);
  z.add_doorids(32);
  z.add_doorids(33);
  return z;
}

// Builds four inputs with four doors and eight outputs, using distinct device IDs, ports and
// events so each record's place can be checked.
interlock::ZoneInfo FullInterlock(uint32_t id) {
  interlock::ZoneInfo z;
  z.set_zoneid(id);
  z.set_name("Airlock");
  for (uint32_t i = 0; i < 4; ++i) {
    auto* in = z.add_inputs();
    in->set_deviceid(40 + i);
    in->set_port(i);
    in->set_operation(interlock::OPERATION_EXIT);
    z.add_doorids(50 + i);
  }
  for (uint32_t i = 0; i < 8; ++i) {
    auto* o = z.add_outputs();
    o->set_event(0x1000 + i);
    o->mutable_action()->set_deviceid(60 + i);
    o->mutable_action()->set_type(ruvo::action::ACTION_RELEASE_ALARM);
  }
  return z;
}

class ZoneBlobTest : public servicetest::ServiceTest<ZoneGraph> {
 protected:
  // An unknown name fails the test but returns the first kind, so the caller keeps going.
  const ZoneKindCase& Kind(const std::string& name) {
    for (const ZoneKindCase& k : kinds_) {
      if (k.name == name) {
        return k;
      }
    }
    ADD_FAILURE() << name;
    return kinds_.front();
  }

  grpc::Status SetArm(uint32_t device, const Ids& ids, bool armed) {
    intrusion::SetArmRequest req;
    req.set_deviceid(device);
    req.mutable_zoneids()->Add(ids.begin(), ids.end());
    req.set_armed(armed);
    intrusion::SetArmResponse resp;
    // A new stub is made for each call, on the graph's channel.
    return CallOn(intrusion::IntrusionAlarmZone::NewStub(graph_->channel).get(),
                  &intrusion::IntrusionAlarmZone::Stub::SetArm, req, &resp);
  }

  // The zones of a read whose reply is `payload`, or its status.
  grpc::Status ReadReply(simdev::SimDevice& d, const ZoneKindCase& k, const Bytes& payload, Records* got) {
    // Replies over 64 bytes are sent in two fragments, so reads must join them.
    d.ScriptOnce(k.get, {.payload = payload, .fragments = payload.size() > 64 ? 2 : 1});
    return k.read(*graph_, d.id(), got);
  }

  const std::vector<ZoneKindCase> kinds_ = BlobZoneKinds();
};

TEST_P(ZoneBlobTest, ArmAlarmDeleteAndStatusForms) {
  simdev::SimDevice& d = Connect(21);
  // Disarming sends reply code 0, Param1 as the zone count and the IDs as little-endian 32-bit
  // values.
  ASSERT_TRUE(SetArm(21, {3, 7}, false).ok());
  EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_SET_INTRUSION_ALARM_ZONE_ARM, .param1 = 2,
                       .payload = {3, 0, 0, 0, 7, 0, 0, 0}}));
  ASSERT_TRUE(SetArm(21, {3}, true).ok());
  // Arming differs only in code 1.
  EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_SET_INTRUSION_ALARM_ZONE_ARM, .code = 1, .param1 = 1,
                       .payload = {3, 0, 0, 0}}));
  // An empty zone list sends neither a count nor a payload.
  ASSERT_TRUE(SetArm(21, {}, true).ok());
  EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_SET_INTRUSION_ALARM_ZONE_ARM, .code = 1}));

  for (const ZoneKindCase& k : kinds_) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.set_alarm(*graph_, 21, {9}, true).ok());
    EXPECT_TRUE(Sent(d, {.command = k.alarm, .code = 1, .param1 = 1, .payload = {9, 0, 0, 0}}));
    // Removing an empty list sends a bare delete; removing all adds code 1 and a total of 0.
    ASSERT_TRUE(k.remove(*graph_, 21, {}).ok());
    EXPECT_TRUE(Sent(d, {.command = k.del}));
    ASSERT_TRUE(k.remove_all(*graph_, 21).ok());
    EXPECT_TRUE(Sent(d, {.command = k.del, .code = 1, .total_no = 0}));

    // A 12-byte status record: zone 9 at byte 0 and status 4 at byte 4.
    d.ScriptOnce(Command::KX_CMD_GET_ZONE_STATUS, {.payload = RecordBytes(12).U32(0, 9).U8(4, 4).bytes()});
    Statuses got;
    ASSERT_TRUE(k.status(*graph_, 21, {9}, &got).ok());
    // Param2 carries the kind's zone type, since both kinds share this command.
    EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_GET_ZONE_STATUS, .param1 = 1, .param2 = k.zone_type,
                         .payload = {9, 0, 0, 0}}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(static_cast<int>(got[0].status()), 4);
  }
  EXPECT_EQ(Kind("IntrusionAlarm").alarm, Command::KX_CMD_SET_INTRUSION_ALARM_ZONE_ALARM);
  EXPECT_EQ(Kind("Interlock").alarm, Command::KX_CMD_SET_INTERLOCK_ZONE_ALARM);
}

TEST_P(ZoneBlobTest, IntrusionZonesFollowTheirLayout) {
  simdev::SimDevice& d = Connect(22);
  const ZoneKindCase& k = Kind("IntrusionAlarm");
  ASSERT_TRUE(k.add(*graph_, 22, {GoldenIntrusion(7).SerializeAsString()}).ok());
  const Bytes b = Added(d, k.set, 1);
  // 242 = a 168-byte head + 2 members of 8 + 1 input of 12 + 1 card of 34 + 3 doors of 4.
  ASSERT_EQ(b.size(), 242u);
  EXPECT_EQ(U32At(b, 0), 7u);
  // Arm delay 10 and alarm delay 5 come first. The list counts sit at 152 to 157: members 2,
  // inputs 1, outputs 0, cards 1, doors 3, groups 0.
  EXPECT_EQ(Bytes(b.begin() + 148, b.begin() + 158), (Bytes{10, 5, 0, 0, 2, 1, 0, 1, 3, 0}));
  // Members at 168, the input at 184, the card at 196, the doors at 230.
  EXPECT_EQ(Bytes(b.begin() + 168, b.begin() + 184), (Bytes{11, 0, 0, 0, 1, 1, 0, 0, 12, 0, 0, 0, 255, 8, 0, 0}));
  EXPECT_EQ(Bytes(b.begin() + 184, b.begin() + 196), (Bytes{21, 0, 0, 0, 2, 1, 4, 3, 4, 0, 0, 0}));
  // The card type is at 196 and its size at 197, followed by 32 data bytes: the 10 given and 22
  // zeros.
  EXPECT_EQ(b[196], 1);
  EXPECT_EQ(b[197], 10);
  EXPECT_EQ(std::string(b.begin() + 198, b.begin() + 208), "0123456789");
  EXPECT_EQ(Bytes(b.begin() + 208, b.begin() + 230), Bytes(22, 0));
  EXPECT_EQ(U32At(b, 230), 31u);
  EXPECT_EQ(U32At(b, 238), 33u);

  // Two zones back to back; an empty zone is its head.
  ASSERT_TRUE(k.add(*graph_, 22, {GoldenIntrusion(1).SerializeAsString(), GoldenIntrusion(2).SerializeAsString()})
                  .ok());
  const Bytes two = Added(d, k.set, 2);
  // Each of the two zones is 242 bytes, so the second zone's ID starts at 242.
  ASSERT_EQ(two.size(), 484u);
  EXPECT_EQ(U32At(two, 242), 2u);
  intrusion::ZoneInfo empty;
  empty.set_zoneid(3);
  ASSERT_TRUE(k.add(*graph_, 22, {empty.SerializeAsString()}).ok());
  // A zone with empty lists is only its 168-byte head.
  EXPECT_EQ(Added(d, k.set, 1).size(), 168u);

  // Read back in order, each card with all 32 data bytes.
  Records got;
  ASSERT_TRUE(ReadReply(d, k, two, &got).ok());
  ASSERT_EQ(got.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    intrusion::ZoneInfo want = GoldenIntrusion(i + 1);
    // The read keeps all 32 card bytes, so the expected data is padded with zeros.
    want.mutable_cards(0)->mutable_data()->resize(32, '\0');
    EXPECT_EQ(got[i], want.SerializeAsString());
  }
  // An empty reply means no zones and no error.
  ASSERT_TRUE(ReadReply(d, k, {}, &got).ok());
  EXPECT_TRUE(got.empty());
}

TEST_P(ZoneBlobTest, InterlockZonesFollowTheirLayout) {
  simdev::SimDevice& d = Connect(23);
  const ZoneKindCase& k = Kind("Interlock");
  interlock::ZoneInfo full = FullInterlock(5);
  // Duration and port keep their low bytes.
  full.mutable_inputs(0)->set_duration(70000);
  full.mutable_inputs(0)->set_port(300);
  ASSERT_TRUE(k.add(*graph_, 23, {full.SerializeAsString()}).ok());
  const Bytes b = Added(d, k.set, 1);
  // 512 = a 160-byte head + 4 inputs of 12 + 8 outputs of 36 + 4 doors of 4.
  ASSERT_EQ(b.size(), 512u);
  // The counts sit at 149 to 151: inputs 4, outputs 8, doors 4.
  EXPECT_EQ(Bytes(b.begin() + 148, b.begin() + 152), (Bytes{0, 4, 8, 4}));
  EXPECT_EQ(Bytes(b.begin() + 160, b.begin() + 172), (Bytes{40, 0, 0, 0, 44, 0, 0x70, 0x11, 2, 0, 0, 0}));
  EXPECT_EQ(U32At(b, 208), 0x1000u);
  EXPECT_EQ(U32At(b, 212), 60u);
  // Outputs are 36 bytes each from 208, with the action's device ID 4 bytes in; the eighth is 67.
  EXPECT_EQ(U32At(b, 208 + 7 * 36 + 4), 67u);
  EXPECT_EQ(U32At(b, 496), 50u);
  EXPECT_EQ(U32At(b, 508), 53u);

  interlock::ZoneInfo empty;
  empty.set_zoneid(6);
  ASSERT_TRUE(k.add(*graph_, 23, {empty.SerializeAsString()}).ok());
  // An empty interlock zone is its 160-byte head.
  EXPECT_EQ(Added(d, k.set, 1).size(), 160u);

  const interlock::ZoneInfo second = FullInterlock(6);
  ASSERT_TRUE(k.add(*graph_, 23, {FullInterlock(5).SerializeAsString(), second.SerializeAsString()}).ok());
  const Bytes two = Added(d, k.set, 2);
  Records got;
  ASSERT_TRUE(ReadReply(d, k, two, &got).ok());
  // Values that fit their fields round-trip exactly.
  EXPECT_EQ(got, (Records{FullInterlock(5).SerializeAsString(), second.SerializeAsString()}));
}

// A reply that stops in each part of a zone whose every list holds two
// entries: "EOF" when nothing of the part is left, "unexpected EOF" when it
// is cut. No zone of the reply is returned.
TEST_P(ZoneBlobTest, ReplyCutInAPartFailsWithThatPart) {
  simdev::SimDevice& d = Connect(24);
  struct Cut {
    const char* kind;
    size_t at;
    const char* text;
  };
  const Cut cuts[] = {
      {"IntrusionAlarm", 100, "Invalid intrusion alarm zone data: unexpected EOF"},
      {"IntrusionAlarm", 168, "Invalid member data: EOF"},
      {"IntrusionAlarm", 176, "Invalid member data: unexpected EOF"},
      {"IntrusionAlarm", 184, "Invalid input data: EOF"},
      {"IntrusionAlarm", 196, "Invalid input data: unexpected EOF"},
      {"IntrusionAlarm", 208, "Invalid output data: EOF"},
      {"IntrusionAlarm", 244, "Invalid output data: unexpected EOF"},
      {"IntrusionAlarm", 280, "Invalid card data: EOF"},
      {"IntrusionAlarm", 314, "Invalid card data: unexpected EOF"},
      {"IntrusionAlarm", 348, "Invalid door ID data: EOF"},
      {"IntrusionAlarm", 352, "Invalid door ID data: unexpected EOF"},
      {"IntrusionAlarm", 356, "Invalid group ID data: EOF"},
      {"IntrusionAlarm", 363, "Invalid group ID data: unexpected EOF"},
      {"Interlock", 120, "Invalid interlock zone data: unexpected EOF"},
      {"Interlock", 160, "Invalid input data: EOF"},
      {"Interlock", 172, "Invalid input data: unexpected EOF"},
      {"Interlock", 184, "Invalid output data: EOF"},
      {"Interlock", 220, "Invalid output data: unexpected EOF"},
      {"Interlock", 256, "Invalid door ID data: EOF"},
      {"Interlock", 263, "Invalid door ID data: unexpected EOF"},
  };
  // An intrusion head with ID 1 and every count 2. 364 = 168 + 16 members + 24 inputs + 72 outputs
  // + 68 cards + 8 doors + 8 groups, which matches the cut points.
  Bytes intrusion_zone = RecordBytes(168).U32(0, 1).bytes();
  std::fill(intrusion_zone.begin() + 152, intrusion_zone.begin() + 158, 2);
  intrusion_zone.resize(364, 0);
  // An interlock head with ID 2 and counts of 2. 264 = 160 + 24 inputs + 72 outputs + 8 doors.
  Bytes interlock_zone = RecordBytes(160).U32(0, 2).U8(149, 2).U8(150, 2).U8(151, 2).bytes();
  interlock_zone.resize(264, 0);
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.text);
    const ZoneKindCase& k = Kind(c.kind);
    const Bytes& whole = std::string(c.kind) == "Interlock" ? interlock_zone : intrusion_zone;
    // A whole zone first: it is dropped with the rest.
    Bytes reply = whole;
    // The reply is one whole zone followed by the first `at` bytes of another.
    reply.insert(reply.end(), whole.begin(), whole.begin() + static_cast<long>(c.at));
    // Prefilled so the test can see that the output is cleared on failure.
    Records got{"untouched"};
    grpc::Status s = ReadReply(d, k, reply, &got);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), c.text);
    EXPECT_TRUE(got.empty());
  }
  // A head that counts two doors and nothing after it.
  Records got;
  // The other counts are 0, so those parts are skipped and the door part is the first to find
  // nothing.
  grpc::Status s = ReadReply(d, Kind("Interlock"), RecordBytes(160).U8(151, 2).bytes(), &got);
  EXPECT_EQ(s.error_message(), "Invalid door ID data: EOF");
  for (const ZoneKindCase& k : kinds_) {
    Bytes whole = k.name == "Interlock" ? interlock_zone : intrusion_zone;
    // Two whole zones back to back parse without error.
    whole.insert(whole.end(), whole.begin(), whole.end());
    ASSERT_TRUE(ReadReply(d, k, whole, &got).ok());
    EXPECT_EQ(got.size(), 2u);
  }
}

TEST_P(ZoneBlobTest, ValidationRefusesTheFirstBreachAndSendsNothing) {
  simdev::SimDevice& d = Connect(25);
  for (const ZoneKindCase& k : kinds_) {
    SCOPED_TRACE(k.name);
    const std::string sample = k.samples(1)[0];
    // Every limited list grown to exactly its limit is accepted and written at the kind's full
    // size.
    const std::string full = Edited(k, sample, [&](Message& z) {
      for (const Limit& l : k.limits) {
        Resize(z, l.field, l.limit);
      }
    });
    ASSERT_TRUE(k.add(*graph_, 25, {full}).ok());
    EXPECT_EQ(Added(d, k.set, 1).size(), k.size);
    const size_t adds_before = d.CountReceived(k.set);
    for (const Limit& l : k.limits) {
      const std::string text = l.text + ": " + std::to_string(l.limit + 1) + " > " + std::to_string(l.limit);
      const std::string bad = Edited(k, sample, [&](Message& z) { Resize(z, l.field, l.limit + 1); });
      // Device 99 is not connected, yet both devices get INVALID_ARGUMENT. The bad zone is second,
      // so every zone is checked before anything is sent.
      for (uint32_t device : {25u, 99u}) {
        grpc::Status s = k.add(*graph_, device, {sample, bad});
        EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
        EXPECT_EQ(s.error_message(), text);
      }
    }
    // An empty zone list is refused even for the unconnected device.
    grpc::Status s = k.add(*graph_, 99, {});
    EXPECT_EQ(s.error_message(), "Zones should not be nil");
    s = k.add(*graph_, 99, {sample});
    // A valid zone for unconnected device 99 fails only on the lookup.
    EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
    ASSERT_TRUE(k.remove_all(*graph_, 25).ok());
    EXPECT_TRUE(Sent(d, {.command = k.del, .code = 1, .total_no = 0}));
    // None of the refused calls sent a set to device 25.
    EXPECT_EQ(d.CountReceived(k.set), adds_before);
  }
  // The first breach in list order wins.
  const struct {
    const char* kind;
    std::vector<std::pair<std::string, int>> lists;
    const char* text;
  } firsts[] = {
      {"IntrusionAlarm", {{"doorIDs", 65}, {"inputs", 129}}, "Too many inputs: 129 > 128"},
      {"IntrusionAlarm", {{"groupIDs", 129}, {"members", 129}}, "Too many members: 129 > 128"},
      {"Interlock", {{"outputs", 9}, {"inputs", 5}}, "Too many inputs: 5 > 4"},
  };
  // Lists are resized in the order given, but the reported breach follows the fixed checking
  // order. So inputs and members are named ahead of the lists resized before them.
  for (const auto& f : firsts) {
    const ZoneKindCase& k = Kind(f.kind);
    const std::string bad = Edited(k, k.samples(1)[0], [&](Message& z) {
      for (const auto& [field, n] : f.lists) {
        Resize(z, field, n);
      }
    });
    EXPECT_EQ(k.add(*graph_, 25, {bad}).error_message(), f.text);
  }
}

TEST_P(ZoneBlobTest, ValuesAreCutToTheirFields) {
  simdev::SimDevice& d = Connect(26);
  const ZoneKindCase& k = Kind("IntrusionAlarm");
  intrusion::ZoneInfo z;
  z.set_zoneid(1);
  // 300 keeps only its low byte, 44. The 150-byte name is cut to 144, card size 0x1FF to 0xFF, and
  // the 40 data bytes to 32.
  z.set_armdelay(300);
  z.set_name(std::string(150, 'n'));
  auto* c = z.add_cards();
  c->set_size(0x1FF);
  std::string forty(40, '\0');
  std::iota(forty.begin(), forty.end(), 'A');
  c->set_data(forty);
  // An output without an action, and one whose action has device ID 0.
  z.add_outputs()->set_event(0x12345);
  auto* o = z.add_outputs();
  o->set_event(2);
  o->mutable_action()->set_type(ruvo::action::ACTION_RELEASE_ALARM);
  intrusion::ZoneInfo zero;
  zero.set_zoneid(2);
  ASSERT_TRUE(k.add(*graph_, 26, {z.SerializeAsString(), zero.SerializeAsString()}).ok());
  Bytes b = Added(d, k.set, 2);
  // The size is a 168-byte head + two outputs of 36 + one card of 34, followed by zone 2's
  // 168-byte head.
  ASSERT_EQ(b.size(), 168u + 2 * 36 + 34 + 168);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 148), std::string(144, 'n'));
  EXPECT_EQ(b[148], 44);
  // Event 0x12345 is written as 0x2345.
  EXPECT_EQ(U32At(b, 168), 0x2345u);
  // The output without an action leaves its 32 action bytes zero.
  EXPECT_EQ(Bytes(b.begin() + 172, b.begin() + 204), Bytes(32, 0));
  // The card starts at 240: its type is there, its size at 241 and its data from 242.
  EXPECT_EQ(b[241], 0xFF);  // the card's size
  EXPECT_EQ(std::string(b.begin() + 242, b.begin() + 274), forty.substr(0, 32));
  EXPECT_EQ(b[274 + 148], 0);  // the second zone's arm delay stays 0

  // Read back: both outputs, the card's 32 bytes, and a name made valid.
  const std::string name = "a\xff" "b\xe2\x82";
  // The name holds a 0xFF byte and ends in an incomplete 3-byte sequence.
  std::copy(name.begin(), name.end(), b.begin() + 4);
  // A zero after the name ends it, which hides the rest of the 'n's.
  b[4 + name.size()] = 0;
  Records got;
  ASSERT_TRUE(ReadReply(d, k, b, &got).ok());
  ASSERT_EQ(got.size(), 2u);
  intrusion::ZoneInfo back;
  ASSERT_TRUE(back.ParseFromString(got[0]));
  // The 0xFF becomes the UTF-8 replacement character, and the incomplete sequence is dropped.
  EXPECT_EQ(back.name(), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(back.armdelay(), 44u);
  ASSERT_EQ(back.outputs_size(), 2);
  EXPECT_EQ(back.outputs(1).action().deviceid(), 0u);
  EXPECT_EQ(back.outputs(1).action().type(), ruvo::action::ACTION_RELEASE_ALARM);
  ASSERT_EQ(back.cards_size(), 1);
  EXPECT_EQ(back.cards(0).size(), 0xFF);
  EXPECT_EQ(back.cards(0).data(), forty.substr(0, 32));

  // Ten bytes of card data are padded to 32 and read back as all 32.
  intrusion::ZoneInfo short_card = GoldenIntrusion(3);
  ASSERT_TRUE(k.add(*graph_, 26, {short_card.SerializeAsString()}).ok());
  b = Added(d, k.set, 1);
  // GoldenIntrusion's 10 card bytes are followed by 22 zeros.
  EXPECT_EQ(Bytes(b.begin() + 208, b.begin() + 230), Bytes(22, 0));
  ASSERT_TRUE(ReadReply(d, k, b, &got).ok());
  ASSERT_TRUE(back.ParseFromString(got[0]));
  EXPECT_EQ(back.cards(0).data(), std::string("0123456789") + std::string(22, '\0'));
}

// Each test runs once per link kind.
INSTANTIATE_TEST_SUITE_P(Links, ZoneBlobTest, testing::Bool(), servicetest::LinkName);

}  // namespace zone_intrusion_interlock_test
}  // namespace zonetest
