#pragma once

// The five record-list kinds of the Access and Schedule services as one table
// of calls, for tests that run the same forms over every kind: each call
// fills its request from plain arguments and returns the status and, for
// reads, the records serialised one by one (to compare with what was added).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/accessctl/access_graph.h"
#include "support/accessctl/record_case.h"
#include "support/service/service_fixture.h"

namespace accesstest {

using proto::packet::Command;

struct KindCase {
  std::string name;
  std::string label;  // as the texts name the kind
  Command set{}, get{}, del{};
  size_t size = 0;    // wire size of one record
  std::vector<Patch> over_counts;  // each makes a sample record bad data
  // n sample records, as sent by `add`.
  std::function<Records(int n)> samples;
  std::function<grpc::Status(AccessGraph&, uint32_t id, Records* out)> read;
  std::function<grpc::Status(AccessGraph&, uint32_t id, int n)> add;
  std::function<grpc::Status(AccessGraph&, uint32_t id, const Ids& ids)> remove;
  std::function<grpc::Status(AccessGraph&, uint32_t id)> remove_all;
  std::function<grpc::Status(AccessGraph&, const Ids& devices, int n)> add_multi;
  std::function<grpc::Status(AccessGraph&, const Ids& devices, const Ids& ids)> remove_multi;
  std::function<grpc::Status(AccessGraph&, const Ids& devices)> remove_all_multi;
};

std::vector<KindCase> Kinds();

// Sample API records, distinct per `i` and exact on a round trip.
ruvo::access::AccessGroup SampleGroup(int i);
ruvo::access::AccessLevel SampleLevel(int i);
ruvo::access::FloorLevel SampleFloorLevel(int i);
ruvo::schedule::ScheduleInfo SampleSchedule(int i);
ruvo::schedule::HolidayGroup SampleHolidayGroup(int i);

using AccessTest = servicetest::ServiceTest<AccessGraph>;

}  // namespace accesstest
