// Access records: golden bytes of the device layouts, the conversions from
// and to the API (cuts with their warnings, narrow fields) and names read
// from devices made valid UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/service/access/impl/convert.h"
#include "support/service/certs.h"
#include "util/conv/record.h"

namespace gateway::service::access::impl {
namespace access_convert_test {

namespace data = proto::command::access::data;
namespace api = ruvo::access;
using Bytes = std::vector<uint8_t>;
using test_support::service::LogCapture;

TEST(AccessRecordTest, LobbyGroupGoldenBytes) {
  api::AccessGroup g;
  g.set_id(5);
  g.set_name("Lobby");
  g.add_levelids(1);
  g.add_levelids(2);
  Bytes want(664, 0);
  want[0] = 5;
  for (int i = 0; i < 5; ++i) {
    want[4 + i] = static_cast<uint8_t>("Lobby"[i]);
  }
  want[148] = 2;
  want[152] = 1;
  want[156] = 2;
  EXPECT_EQ(util::conv::ToBytes(ToKXAccessGroup(g)), want);
}

TEST(AccessRecordTest, FloorScheduleGoldenBytes) {
  data::KXFloorSchedule f{.LiftID = 3, .FloorIndex = 258, .ScheduleID = 1};
  EXPECT_EQ(util::conv::ToBytes(f), (Bytes{3, 0, 0, 0, 2, 1, 0, 0, 1, 0, 0, 0}));
}

TEST(AccessRecordTest, FloorIndexKeepsItsLowSixteenBits) {
  api::FloorLevel l;
  l.add_floorschedules()->set_floorindex(70000);
  data::KXFloorLevel kx = ToKXFloorLevel(l);
  EXPECT_EQ(kx.FloorSchedules[0].FloorIndex, 4464);
  EXPECT_EQ(ToFloorLevel(kx).floorschedules(0).floorindex(), 4464u);
}

// Each of the three lists: 130 entries are cut to the first 128 with the
// warning; 128 pass without one.
TEST(AccessRecordTest, ListsOverOneHundredTwentyEightAreCutWithAWarning) {
  struct Case {
    std::string name;
    std::function<int(int n)> convert;  // the count stored for n entries
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"levelIDs",
       [](int n) {
         api::AccessGroup g;
         g.set_id(7);
         for (int i = 0; i < n; ++i) g.add_levelids(i + 1);
         data::KXAccessGroup kx = ToKXAccessGroup(g);
         EXPECT_EQ(kx.AccessLevels[127], 128u);
         return kx.NumAccessLevels;
       },
       "Too many access levels for the access group 7: 130 > 128"},
      {"doorSchedules",
       [](int n) {
         api::AccessLevel l;
         l.set_id(8);
         for (int i = 0; i < n; ++i) l.add_doorschedules()->set_doorid(i + 1);
         data::KXAccessLevel kx = ToKXAccessLevel(l);
         EXPECT_EQ(kx.DoorSchedules[127].DoorID, 128u);
         return kx.NumDoorSchedules;
       },
       "Too many schedules for the access level 8: 130 > 128"},
      {"floorSchedules",
       [](int n) {
         api::FloorLevel l;
         l.set_id(9);
         for (int i = 0; i < n; ++i) l.add_floorschedules()->set_liftid(i + 1);
         data::KXFloorLevel kx = ToKXFloorLevel(l);
         EXPECT_EQ(kx.FloorSchedules[127].LiftID, 128u);
         return kx.NumFloorSchedules;
       },
       "Too many schedules for the floor level 9: 130 > 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      LogCapture log;
      EXPECT_EQ(c.convert(130), 128);
      EXPECT_TRUE(log.Contains(c.warning));
    }
    LogCapture log;
    EXPECT_EQ(c.convert(128), 128);
    EXPECT_FALSE(log.Contains("Too many"));
  }
}

TEST(AccessRecordTest, NamesAreTrimmedAndCutToOneHundredFortyFourBytes) {
  api::AccessGroup g;
  data::KXAccessGroup kx;
  g.set_name("  Lobby \t");
  ASSERT_TRUE(util::conv::FromBytes(util::conv::ToBytes(ToKXAccessGroup(g)), kx).ok());
  EXPECT_EQ(ToAccessGroup(kx).name(), "Lobby");
  g.set_name(std::string(150, 'n'));
  ASSERT_TRUE(util::conv::FromBytes(util::conv::ToBytes(ToKXAccessGroup(g)), kx).ok());
  EXPECT_EQ(ToAccessGroup(kx).name(), std::string(144, 'n'));
}

// Names from a device become valid UTF-8: a character cut at byte 144 is
// dropped, other invalid bytes become U+FFFD, ASCII and written bytes stay.
TEST(AccessRecordTest, NamesFromDevicesBecomeValidUTF8) {
  const std::string e_acute = "\xC3\xA9";
  api::AccessLevel l;
  l.set_name(std::string(143, 'a') + e_acute);  // 145 bytes: the cut splits é
  data::KXAccessLevel kx = ToKXAccessLevel(l);
  Bytes wire = util::conv::ToBytes(kx);
  EXPECT_EQ(wire[4 + 143], 0xC3);  // written bytes unchanged
  ASSERT_TRUE(util::conv::FromBytes(wire, kx).ok());
  EXPECT_EQ(ToAccessLevel(kx).name(), std::string(143, 'a'));

  data::KXFloorLevel floor;
  floor.Name = "A\xFF" "B";
  EXPECT_EQ(ToFloorLevel(floor).name(), "A\xEF\xBF\xBD" "B");
  floor.Name = "Lobby " + e_acute;
  EXPECT_EQ(ToFloorLevel(floor).name(), "Lobby " + e_acute);
}

}  // namespace access_convert_test
}  // namespace gateway::service::access::impl
