// The LiftZone service end to end beyond the forms every zone kind shares
// (zone_test.cc): the per-lift floor limit and its place in the order of
// checks, the largest zone, and what a read returns of lifts, floors and
// actions.

#include <gtest/gtest.h>

#include "absl/strings/match.h"
#include "orvelin/service/lift_zone/lift_zone.grpc.pb.h"
#include "support/service/service_fixture.h"
#include "support/zone/zone_graph.h"
#include "support/zone/zone_kinds.h"

namespace zonetest {
namespace zone_lift_zone_test {

using namespace std::chrono_literals;
namespace api = ruvo::lift_zone;

// Fixture on the zone graph whose two helpers reach the LiftZone service straight through a gRPC
// stub made on the graph's channel for each call.
class LiftZoneTest : public servicetest::ServiceTest<ZoneGraph> {
 protected:
  // Copies every zone into one AddRequest in the given order, so a test can place a bad zone after
  // a good one. The AddResponse is dropped and only the status comes back.
  grpc::Status Add(uint32_t device, const std::vector<api::ZoneInfo>& zones) {
    api::AddRequest req;
    req.set_deviceid(device);
    for (const api::ZoneInfo& z : zones) {
      *req.add_zones() = z;
    }
    api::AddResponse resp;
    return CallOn(api::LiftZone::NewStub(graph_->channel).get(), &api::LiftZone::Stub::Add, req, &resp);
  }
  // Fills resp with the zones the service read back. A caller that checks a failed read leaves
  // resp empty must clear it first.
  grpc::Status Get(uint32_t device, api::GetResponse* resp) {
    api::GetRequest req;
    req.set_deviceid(device);
    return CallOn(api::LiftZone::NewStub(graph_->channel).get(), &api::LiftZone::Stub::Get, req, resp);
  }
};

// Builds zone 1 with the given list sizes. Lift IDs, action device IDs and group IDs count from 1,
// so none is 0. Each lift gets floor indexes 0 to floors - 1, so with floors 256 the last index is
// 255.
api::ZoneInfo ZoneWith(int lifts, int floors, int actions, int bypass, int unlock) {
  api::ZoneInfo z;
  z.set_zoneid(1);
  for (int i = 0; i < lifts; ++i) {
    api::Lift* l = z.add_lifts();
    l->set_liftid(static_cast<uint32_t>(i + 1));
    for (int f = 0; f < floors; ++f) {
      l->add_floorindexes(static_cast<uint32_t>(f));
    }
  }
  for (int i = 0; i < actions; ++i) {
    z.add_actions()->set_deviceid(static_cast<uint32_t>(i + 1));
  }
  for (int i = 0; i < bypass; ++i) {
    z.add_bypassgroupids(static_cast<uint32_t>(i + 1));
  }
  for (int i = 0; i < unlock; ++i) {
    z.add_unlockgroupids(static_cast<uint32_t>(i + 1));
  }
  return z;
}

// Every lift list sits at its limit: 32 lifts of 256 floors, 5 actions, and 16 bypass and 16
// unlock groups. The add succeeds and one record of 8936 bytes is sent.
TEST_P(LiftZoneTest, EveryListAtItsLimitPassesAndFillsTheRecord) {
  simdev::SimDevice& d = Connect(31);
  ASSERT_TRUE(Add(31, {ZoneWith(32, 256, 5, 16, 16)}).ok());
  const Bytes b = Added(d, Command::KX_CMD_SET_LIFT_LOCK_UNLOCK_ZONE, 1);
  ASSERT_EQ(b.size(), 8936u);
  // Bytes 156 to 158 hold the counts passed in: 32 lifts, 16 bypass groups and 16 unlock groups.
  EXPECT_EQ(b[156], 32);
  EXPECT_EQ(b[157], 16);
  EXPECT_EQ(b[158], 16);
  for (size_t i = 0; i < 32; ++i) {
    // Lift i starts 264 bytes after lift i - 1, beginning at byte 360. For i = 1 that is byte 624,
    // which holds ID 2, the floor count 256 as a little-endian pair at 628 and 629, and the last
    // floor index 255 at 624 + 263.
    const size_t at = 360 + 264 * i;
    EXPECT_EQ(b[at], i + 1);
    EXPECT_EQ(b[at + 4] | b[at + 5] << 8, 256);
    EXPECT_EQ(b[at + 8 + 255], 255);
  }
}

// Each bad zone comes second, after a valid one. Case one shows floors are checked before actions.
// Case two shows lifts are checked before floors. Case three shows actions are checked before
// bypass groups.
TEST_P(LiftZoneTest, FloorsPerLiftAreCheckedInTheirPlace) {
  simdev::SimDevice& d = Connect(32);
  const struct {
    api::ZoneInfo zone;
    const char* text;
  } cases[] = {
      {ZoneWith(2, 257, 6, 0, 0), "Too many floors: 257 > 256"},
      {ZoneWith(33, 257, 0, 0, 0), "Too many lifts: 33 > 32"},
      {ZoneWith(1, 0, 6, 17, 0), "Too many actions: 6 > 5"},
  };
  for (const auto& c : cases) {
    // Device 99 is not connected, yet it gets the same INVALID_ARGUMENT and text, so the check
    // runs before the connection lookup.
    for (uint32_t device : {32u, 99u}) {
      grpc::Status s = Add(device, {ZoneWith(1, 1, 1, 1, 1), c.zone});
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
      EXPECT_EQ(s.error_message(), c.text);
    }
  }
  // A later lift over the limit is found too.
  api::ZoneInfo later = ZoneWith(3, 1, 0, 0, 0);
  // Lift 3 already has one floor, and 256 more make 257.
  for (int f = 0; f < 256; ++f) {
    later.mutable_lifts(2)->add_floorindexes(1);
  }
  EXPECT_EQ(Add(32, {later}).error_message(), "Too many floors: 257 > 256");
  // No refused add reached the device.
  EXPECT_EQ(d.CountReceived(Command::KX_CMD_SET_LIFT_LOCK_UNLOCK_ZONE), 0u);
}

TEST_P(LiftZoneTest, ReadReturnsEveryCountedLiftAndTheUsedActions) {
  simdev::SimDevice& d = Connect(33);
  api::ZoneInfo z;
  z.set_zoneid(8);
  z.set_activatescheduleid(7);
  z.set_deactivatescheduleid(9);
  api::Lift* l = z.add_lifts();
  // Lift ID 0 is kept. Its floor index 300 is written as one byte, 300 - 256 = 44.
  l->set_liftid(0);
  l->add_floorindexes(300);
  z.add_lifts()->set_liftid(6);
  // An action with device ID 0 is written but not read back.
  z.add_actions()->set_type(ruvo::action::ACTION_RELEASE_ALARM);
  z.add_actions()->set_deviceid(4);
  ASSERT_TRUE(Add(33, {z}).ok());
  const Bytes b = Added(d, Command::KX_CMD_SET_LIFT_LOCK_UNLOCK_ZONE, 1);
  EXPECT_EQ(b[172], ruvo::action::ACTION_RELEASE_ALARM);
  EXPECT_EQ(b[360 + 8], 44);
  EXPECT_EQ(b[360 + 264 + 4], 0);  // no floors

  // The record the device was sent is replayed as its read reply.
  d.ScriptOnce(Command::KX_CMD_GET_LIFT_LOCK_UNLOCK_ZONE, {.payload = b});
  api::GetResponse got;
  ASSERT_TRUE(Get(33, &got).ok());
  ASSERT_EQ(got.zones_size(), 1);
  const api::ZoneInfo& back = got.zones(0);
  EXPECT_EQ(back.activatescheduleid(), 7u);
  EXPECT_EQ(back.deactivatescheduleid(), 9u);
  // Lift ID 0 still comes back, next to lift 6 with no floors, while only the action with device
  // ID 4 is returned.
  ASSERT_EQ(back.lifts_size(), 2);
  EXPECT_EQ(back.lifts(0).liftid(), 0u);
  EXPECT_EQ(std::vector<uint32_t>(back.lifts(0).floorindexes().begin(), back.lifts(0).floorindexes().end()),
            std::vector<uint32_t>{44});
  EXPECT_EQ(back.lifts(1).floorindexes_size(), 0);
  ASSERT_EQ(back.actions_size(), 1);
  EXPECT_EQ(back.actions(0).deviceid(), 4u);

  // One record and 64 bytes more: nothing is returned.
  Bytes longer = b;
  longer.resize(9000);
  d.ScriptOnce(Command::KX_CMD_GET_LIFT_LOCK_UNLOCK_ZONE, {.payload = longer});
  got.Clear();
  grpc::Status s = Get(33, &got);
  // The whole read fails and got stays empty.
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(absl::StartsWith(s.error_message(), "Invalid lift lock zone data")) << s.error_message();
  EXPECT_EQ(got.zones_size(), 0);
}

// Runs every test once for each value of the bool parameter, with the names given by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, LiftZoneTest, testing::Bool(), servicetest::LinkName);

}  // namespace zone_lift_zone_test
}  // namespace zonetest
