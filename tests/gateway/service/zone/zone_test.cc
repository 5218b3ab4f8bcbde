// The zone services end to end (gRPC client → service → zone command layer →
// simulated device over TCP and TLS), one table over the zone kinds: the
// packet of every form, the status reply, the validation of an Add, the
// golden record of each kind, reads that round-trip what was added (across
// fragments), malformed, over-counted and silent replies, and device errors.

#include <gtest/gtest.h>

#include <algorithm>

#include "absl/strings/match.h"
#include "google/protobuf/descriptor.h"
#include "support/service/service_fixture.h"
#include "support/zone/zone_graph.h"
#include "support/zone/zone_kinds.h"

namespace zonetest {
namespace zone_test {

using namespace std::chrono_literals;
using google::protobuf::Message;

// Ends the error text for a silent device. Status and read errors put what they were getting in
// front of it.
constexpr char kReadTimeoutText[] = "Cannot receive multiple async packets: Timeout for receiving async packets";
// Start of the error for a device reply with code 0x0100, which is 256 in decimal.
constexpr char kDeviceErrorText[] = "Packet error: 256: Async packet error: Packet error: KX_ERR_NOT_SUPPORTED {";

// Parses a serialized zone of kind k and reads a bool field by name through reflection. A parse
// failure is recorded, but the read still runs.
bool BoolField(const ZoneKindCase& k, const std::string& zone, const std::string& field) {
  std::unique_ptr<Message> m(k.zone->New());
  EXPECT_TRUE(m->ParseFromString(zone));
  return m->GetReflection()->GetBool(*m, m->GetDescriptor()->FindFieldByName(field));
}
// Uses the same parse as BoolField and returns the element count of a repeated field.
int ListSize(const ZoneKindCase& k, const std::string& zone, const std::string& field) {
  std::unique_ptr<Message> m(k.zone->New());
  EXPECT_TRUE(m->ParseFromString(zone));
  return m->GetReflection()->FieldSize(*m, m->GetDescriptor()->FindFieldByName(field));
}
std::string Name(const ZoneKindCase& k, const std::string& zone) {
  std::unique_ptr<Message> m(k.zone->New());
  EXPECT_TRUE(m->ParseFromString(zone));
  return m->GetReflection()->GetString(*m, m->GetDescriptor()->FindFieldByName("name"));
}

using ZoneTest = servicetest::ServiceTest<ZoneGraph>;

// Checks the header and payload that each form puts on the wire. One device takes every kind in
// turn, and Sent is checked right after each call.
TEST_P(ZoneTest, EveryFormSendsItsPacket) {
  simdev::SimDevice& d = Connect(11);
  for (const ZoneKindCase& k : ZoneKinds()) {
    SCOPED_TRACE(k.name);
    // Removing IDs 7 and 9 sends their count, 2, in param1 and the IDs as the payload. An empty
    // list sends a bare delete, and remove_all sends code 1 with total_no 0.
    ASSERT_TRUE(k.remove(*graph_, 11, {7, 9}).ok());
    EXPECT_TRUE(Sent(d, {.command = k.del, .param1 = 2, .payload = U32s({7, 9})}));
    ASSERT_TRUE(k.remove(*graph_, 11, {}).ok());
    EXPECT_TRUE(Sent(d, {.command = k.del}));
    ASSERT_TRUE(k.remove_all(*graph_, 11).ok());
    EXPECT_TRUE(Sent(d, {.command = k.del, .code = 1, .total_no = 0}));

    ASSERT_TRUE(k.set_alarm(*graph_, 11, {7}, true).ok());
    EXPECT_TRUE(Sent(d, {.command = k.alarm, .code = 1, .param1 = 1, .payload = U32s({7})}));
    ASSERT_TRUE(k.set_alarm(*graph_, 11, {}, false).ok());
    EXPECT_TRUE(Sent(d, {.command = k.alarm}));

    // The device has no script for status, so the call succeeds with no entries.
    Statuses got;
    ASSERT_TRUE(k.status(*graph_, 11, {7, 9}, &got).ok());
    EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_GET_ZONE_STATUS, .param1 = 2, .param2 = k.zone_type,
                         .payload = U32s({7, 9})}));
    EXPECT_TRUE(got.empty());

    Records zones;
    ASSERT_TRUE(k.read(*graph_, 11, &zones).ok());
    EXPECT_TRUE(Sent(d, {.command = k.get, .code = 1}));

    // Kinds without a clear command must not offer clear_users either.
    if (!k.clear) {
      EXPECT_FALSE(k.clear_users);
      continue;
    }
    const std::string long_id(40, 'x');
    // Each user ID gets a 32-byte slot. The ID " a " is trimmed to a single a and padded with
    // zeros, and the 40-character ID is cut to its first 32 bytes.
    ASSERT_TRUE(k.clear_users(*graph_, 11, 7, {" a ", long_id}).ok());
    Bytes users(64, 0);
    users[0] = 'a';
    std::fill(users.begin() + 32, users.end(), 'x');
    EXPECT_TRUE(Sent(d, {.command = *k.clear, .param1 = 2, .param2 = 7, .payload = users}));
    ASSERT_TRUE(k.clear_users(*graph_, 11, 7, {}).ok());
    EXPECT_TRUE(Sent(d, {.command = *k.clear, .param2 = 7}));
    // clear_all uses the clear command with code 1 and total_no 0, the same as remove_all.
    ASSERT_TRUE(k.clear_all(*graph_, 11, 7).ok());
    EXPECT_TRUE(Sent(d, {.command = *k.clear, .code = 1, .param2 = 7, .total_no = 0}));
  }
}

TEST_P(ZoneTest, CallsForAnUnconnectedDeviceAreNotFound) {
  for (const ZoneKindCase& k : ZoneKinds()) {
    SCOPED_TRACE(k.name);
    Records zones;
    Statuses statuses;
    // Device 99 is never connected. Every form, including the clear forms where the kind has them,
    // fails with NOT_FOUND.
    std::vector<grpc::Status> results = {k.read(*graph_, 99, &zones),          k.add(*graph_, 99, k.samples(1)),
                                         k.remove(*graph_, 99, {1}),           k.remove_all(*graph_, 99),
                                         k.set_alarm(*graph_, 99, {1}, true), k.status(*graph_, 99, {1}, &statuses)};
    if (k.clear) {
      results.push_back(k.clear_users(*graph_, 99, 1, {"1"}));
      results.push_back(k.clear_all(*graph_, 99, 1));
    }
    for (const grpc::Status& s : results) {
      EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
      EXPECT_EQ(s.error_message(), "Cannot get connection");
    }
  }
}

// Status replies are 12-byte entries, here split over two fragments. A status byte of 9 is passed
// on as it is. Disabled reads true for 1 and false for 2.
TEST_P(ZoneTest, StatusEntriesPassTheDeviceBytesOn) {
  simdev::SimDevice& d = Connect(12);
  for (const ZoneKindCase& k : ZoneKinds()) {
    SCOPED_TRACE(k.name);
    // Zone 7: status 2, Disabled 1; zone 9: status 9, Disabled 2.
    Bytes reply = RecordBytes(24).U32(0, 7).U8(4, 2).U8(5, 1).U32(12, 9).U8(16, 9).U8(17, 2).bytes();
    d.ScriptOnce(Command::KX_CMD_GET_ZONE_STATUS, {.payload = reply, .fragments = 2});
    Statuses got;
    ASSERT_TRUE(k.status(*graph_, 12, {}, &got).ok());
    EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_GET_ZONE_STATUS, .param2 = k.zone_type}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].zoneid(), 7u);
    EXPECT_EQ(got[0].status(), ruvo::zone::LOCKED);
    EXPECT_EQ(ruvo::zone::Status_Name(got[0].status()), "LOCKED");
    EXPECT_TRUE(got[0].disabled());
    EXPECT_EQ(got[1].zoneid(), 9u);
    EXPECT_EQ(static_cast<int>(got[1].status()), 9);
    EXPECT_FALSE(got[1].disabled());

    // One extra byte makes 25, which is not a multiple of 12. The whole reply is refused and got
    // is cleared, though it held the two entries from before.
    reply.push_back(0);
    d.ScriptOnce(Command::KX_CMD_GET_ZONE_STATUS, {.payload = reply});
    grpc::Status s = k.status(*graph_, 12, {7}, &got);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_TRUE(absl::StartsWith(s.error_message(), "Invalid zone status data")) << s.error_message();
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(Sent(d, {.command = Command::KX_CMD_GET_ZONE_STATUS, .param1 = 1, .param2 = k.zone_type,
                         .payload = U32s({7})}));
  }
  // Shorter waits let the silent reply end in the timeout error checked below.
  ShortTimeouts();
  const ZoneKindCase k = ZoneKinds().front();
  d.ScriptOnce(Command::KX_CMD_GET_ZONE_STATUS, {.silent = true});
  Statuses got;
  grpc::Status s = k.status(*graph_, 12, {7}, &got);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), std::string("Cannot get zone status: ") + kReadTimeoutText);
}

// Add validation for each kind. Every list at its limit passes. One over the limit is refused with
// the earliest breached list in limit order, the good first zone is not sent, and the same happens
// on an unconnected device.
TEST_P(ZoneTest, ValidationRefusesTheFirstBreachBeforeTheLookup) {
  simdev::SimDevice& d = Connect(13);
  for (const ZoneKindCase& k : ZoneKinds()) {
    SCOPED_TRACE(k.name);
    const std::string sample = k.samples(1)[0];
    // Every list at its limit passes; the record counts them.
    const std::string full = Edited(k, sample, [&](Message& z) {
      for (const Limit& l : k.limits) {
        Resize(z, l.field, l.limit);
      }
    });
    ASSERT_TRUE(k.add(*graph_, 13, {full}).ok());
    EXPECT_EQ(Added(d, k.set, 1).size(), k.size);

    // Counts every set packet the device has received so far, so that later refused adds can be
    // shown to have sent none.
    auto adds = [&] {
      const std::vector<simdev::Received> got = d.ReceivedPackets();
      return std::count_if(got.begin(), got.end(), [&](const simdev::Received& r) { return r.header.Command == k.set; });
    };
    const auto adds_before = adds();
    std::vector<std::pair<std::string, std::string>> cases;  // the bad zone, the text
    for (size_t i = 0; i < k.limits.size(); ++i) {
      const Limit& l = k.limits[i];
      // A limit of 5 gives a text ending in 6 > 5.
      const std::string text = l.text + ": " + std::to_string(l.limit + 1) + " > " + std::to_string(l.limit);
      cases.emplace_back(Edited(k, sample, [&](Message& z) { Resize(z, l.field, l.limit + 1); }), text);
      // With any later list also over its limit, this one is reported.
      for (size_t j = i + 1; j < k.limits.size(); ++j) {
        cases.emplace_back(Edited(k, sample,
                                  [&](Message& z) {
                                    Resize(z, l.field, l.limit + 1);
                                    Resize(z, k.limits[j].field, k.limits[j].limit + 1);
                                  }),
                           text);
      }
    }
    for (const auto& [bad, text] : cases) {
      SCOPED_TRACE(text);
      // A failing second zone sends the first neither; connected or not, 3.
      for (uint32_t device : {13u, 99u}) {
        grpc::Status s = k.add(*graph_, device, {sample, bad});
        EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
        EXPECT_EQ(s.error_message(), text);
      }
    }
    // An empty zone list is refused the same way on both devices.
    for (uint32_t device : {13u, 99u}) {
      grpc::Status s = k.add(*graph_, device, {});
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
      EXPECT_EQ(s.error_message(), "Zones should not be nil");
    }
    // Refused before the lookup: no add was on its way before this delete.
    ASSERT_TRUE(k.remove_all(*graph_, 13).ok());
    EXPECT_TRUE(Sent(d, {.command = k.del, .code = 1, .total_no = 0}));
    // Compares with the count taken before the refused adds.
    EXPECT_EQ(adds(), adds_before);
  }
}

TEST_P(ZoneTest, RecordsFollowTheirLayout) {
  simdev::SimDevice& d = Connect(14);
  for (const ZoneKindCase& k : ZoneKinds()) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.add(*graph_, 14, {k.golden_zone}).ok());
    EXPECT_EQ(Added(d, k.set, 1), k.golden_record);

    for (int n : {2, 3}) {
      ASSERT_TRUE(k.add(*graph_, 14, k.samples(n)).ok());
      EXPECT_EQ(Added(d, k.set, n).size(), n * k.size);
    }
  }
}

// The zones a device was sent come back whole, also when a record begins in
// one reply fragment and ends in the next.
TEST_P(ZoneTest, ReadReturnsTheAddedZonesAcrossFragments) {
  simdev::SimDevice& d = Connect(15);
  for (const ZoneKindCase& k : ZoneKinds()) {
    SCOPED_TRACE(k.name);
    // Starting with one entry shows that an empty read clears the output instead of appending to
    // it.
    Records got{"untouched"};
    ASSERT_TRUE(k.read(*graph_, 15, &got).ok());
    EXPECT_TRUE(got.empty());

    ASSERT_TRUE(k.add(*graph_, 15, k.samples(3)).ok());
    const Bytes stored = Added(d, k.set, 3);
    // The three records the device was sent are replayed as its reply.
    d.ScriptOnce(k.get, {.payload = stored, .fragments = 2});
    ASSERT_TRUE(k.read(*graph_, 15, &got).ok());
    EXPECT_EQ(got, k.samples(3));
  }
}

TEST_P(ZoneTest, ReadTurnsDeviceBytesIntoZones) {
  simdev::SimDevice& d = Connect(16);
  for (const ZoneKindCase& k : ZoneKinds()) {
    SCOPED_TRACE(k.name);
    // The golden zone gets a 150-byte name, too long for its field.
    ASSERT_TRUE(k.add(*graph_, 16, {Edited(k, k.golden_zone, [&](Message& z) {
                                      z.GetReflection()->SetString(&z, z.GetDescriptor()->FindFieldByName("name"),
                                                                   std::string(150, 'n'));
                                    })})
                    .ok());
    Bytes record = Added(d, k.set, 1);
    ASSERT_EQ(record.size(), k.size);
    // A name of 150 bytes was cut to its first 144.
    d.ScriptOnce(k.get, {.payload = record});
    Records got;
    ASSERT_TRUE(k.read(*graph_, 16, &got).ok());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Name(k, got[0]), std::string(144, 'n'));

    // Action slots 0 and 2 in use, slot 1 empty: two actions. Alarmed 2 is
    // not 1: false. A name with an invalid byte and a cut character at its
    // end is made valid.
    record[k.actions_offset + 64] = 12;
    record[k.alarmed_offset] = 2;
    // The literal is split so the escape \xff does not take the b into it. The name is 5 bytes
    // long.
    const std::string name = "a\xff" "b\xe2\x82";
    std::copy(name.begin(), name.end(), record.begin() + 4);
    // A zero at byte 4 + 5 = 9 ends the name, so the n bytes left from the earlier name are not
    // read.
    record[4 + name.size()] = 0;
    d.ScriptOnce(k.get, {.payload = record});
    ASSERT_TRUE(k.read(*graph_, 16, &got).ok());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ListSize(k, got[0], "actions"), 2);
    EXPECT_FALSE(BoolField(k, got[0], "alarmed"));
    // The invalid byte becomes U+FFFD and the cut character at the end is dropped.
    EXPECT_EQ(Name(k, got[0]), "a\xef\xbf\xbd" "b");
  }
}

// A read whose bytes are not whole records, or whose second record is patched by one of the kind's
// over_counts, fails as a whole.
TEST_P(ZoneTest, MalformedRepliesFailTheWholeRead) {
  simdev::SimDevice& d = Connect(17);
  for (const ZoneKindCase& k : ZoneKinds()) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.add(*graph_, 17, k.samples(2)).ok());
    const Bytes stored = Added(d, k.set, 2);
    const std::string bad_data = "Invalid " + k.label + " data";

    // With two records stored, 1 or k.size - 1 extra bytes leave a part of a third record, which
    // ends in unexpected EOF.
    for (size_t extra : {size_t{1}, k.size - 1}) {
      Bytes longer = stored;
      longer.resize(stored.size() + extra);
      d.ScriptOnce(k.get, {.payload = longer});
      Records got{"untouched"};
      grpc::Status s = k.read(*graph_, 17, &got);
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
      EXPECT_EQ(s.error_message(), bad_data + ": unexpected EOF");
      EXPECT_TRUE(got.empty());
    }
    for (const Patch& patch : k.over_counts) {
      Bytes bad = stored;
      for (auto [offset, value] : patch) {
        bad[k.size + offset] = value;  // the second record
      }
      d.ScriptOnce(k.get, {.payload = bad});
      Records got{"untouched"};
      grpc::Status s = k.read(*graph_, 17, &got);
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
      EXPECT_TRUE(absl::StartsWith(s.error_message(), bad_data)) << s.error_message();
      // The first record was valid, yet got is emptied.
      EXPECT_TRUE(got.empty());
    }
  }
}

TEST_P(ZoneTest, DeviceFailuresReachTheClient) {
  simdev::SimDevice& d = Connect(18);
  for (const ZoneKindCase& k : ZoneKinds()) {
    SCOPED_TRACE(k.name);
    // Code 0x0100 shows in the error text as 256.
    d.ScriptOnce(k.set, {.code = 0x0100});
    grpc::Status s = k.add(*graph_, 18, k.samples(1));
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_TRUE(absl::StartsWith(s.error_message(), kDeviceErrorText)) << s.error_message();
  }
  // Short timeouts hold for the rest of the test and cover each silent get.
  ShortTimeouts();
  for (const ZoneKindCase& k : ZoneKinds()) {
    SCOPED_TRACE(k.name);
    d.ScriptOnce(k.get, {.silent = true});
    Records got;
    grpc::Status s = k.read(*graph_, 18, &got);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), "Cannot get " + k.label + ": " + kReadTimeoutText);
  }
}

// Runs every test once for each value of the bool parameter, with the names given by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, ZoneTest, testing::Bool(), servicetest::LinkName);

}  // namespace zone_test
}  // namespace zonetest
