// The Add check of the zone services on its own: rows over one list and rows
// over each element of a list of lists, the first breach in zone and row
// order, and the empty list.

#include <gtest/gtest.h>

#include "gateway/service/zone/convert.h"
#include "orvelin/service/lift/lift.pb.h"

namespace gateway::service::zone {
namespace zone_validate_test {

// A stand-in zone with a list of lists: lifts, each with floors.
using Zone = ::ruvo::lift::GetListResponse;

constexpr LimitRow<Zone> kRows[] = {
    {"Too many lifts", 3, [](const Zone& z) { return z.lifts_size(); }},
    {.text = "Too many floors",
     .limit = 2,
     .elements = [](const Zone& z) { return z.lifts_size(); },
     .element_count = [](const Zone& z, int i) { return z.lifts(i).floors_size(); }},
};

Zone WithFloors(std::initializer_list<int> floors) {
  Zone z;
  for (int n : floors) {
    auto* lift = z.add_lifts();
    for (int i = 0; i < n; ++i) {
      lift->add_floors();
    }
  }
  return z;
}

TEST(ZoneValidationTest, RowsCheckListsAndEachElementInOrder) {
  const struct {
    std::vector<Zone> zones;
    std::string text;  // empty: accepted
  } cases[] = {
      {{}, "Zones should not be nil"},
      {{WithFloors({2, 2, 2})}, ""},
      {{WithFloors({2, 3})}, "Too many floors: 3 > 2"},
      {{WithFloors({0, 0, 2, 4})}, "Too many lifts: 4 > 3"},
      {{WithFloors({1}), WithFloors({1, 5, 7})}, "Too many floors: 5 > 2"},
  };
  for (const auto& c : cases) {
    google::protobuf::RepeatedPtrField<Zone> zones(c.zones.begin(), c.zones.end());
    absl::Status s = ValidateZones(zones, std::span(kRows));
    if (c.text.empty()) {
      EXPECT_TRUE(s.ok()) << s;
    } else {
      EXPECT_EQ(s.code(), absl::StatusCode::kInvalidArgument);
      EXPECT_EQ(s.message(), c.text);
    }
  }
}

}  // namespace zone_validate_test
}  // namespace gateway::service::zone
