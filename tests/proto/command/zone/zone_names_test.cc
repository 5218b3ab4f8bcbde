// The log names of zone types and zone states, and the text form of numbers
// without a name.

#include <gtest/gtest.h>

#include "proto/command/zone/data/zone.h"

namespace proto::command::zone::data {
namespace zone_names_test {

TEST(ZoneNamesTest, NamedAndUnnamedValues) {
  EXPECT_EQ(ZoneTypeName(0), "KX_ZONE_APB");
  EXPECT_EQ(ZoneTypeName(3), "KX_ZONE_SCHEDULED_LOCK_UNLOCK");
  EXPECT_EQ(ZoneTypeName(5), "KX_ZONE_INTERLOCK_ALARM");
  EXPECT_EQ(ZoneTypeName(6), "ZoneType(6)");
  EXPECT_EQ(ZoneTypeName(255), "ZoneType(255)");
  EXPECT_EQ(ZoneStatusName(0), "KX_ZONE_STATUS_NORMAL");
  EXPECT_EQ(ZoneStatusName(2), "KX_ZONE_STATUS_SCHEDULED_LOCKED");
  EXPECT_EQ(ZoneStatusName(8), "KX_ZONE_STATUS_ARM");
  EXPECT_EQ(ZoneStatusName(3), "ZoneStatus(3)");
}

}  // namespace zone_names_test
}  // namespace proto::command::zone::data
