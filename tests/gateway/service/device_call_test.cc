/*
 * Tests CallMulti and CallDevice against a fake lookup that answers from a fixed set of connected
 * device IDs. CallMulti looks the requested IDs up, hands only the connected ones (keyed by ID) to
 * a command lambda, and folds the lambda's per-device errors and the missing IDs into one status.
 * The table checks that status's code, its "N successes, M failures" message and the ordered
 * entries in its detail. Missing IDs come first as code 5 "Not found", then device failures as
 * code 13. CallDevice's tests cover a failed lookup, an uncoded device error and a status that
 * carries its own code.
 */
#include "gateway/service/common/device_call.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "orvelin/service/err/err.pb.h"
#include "support/param/case_name.h"
#include "util/err/error.h"

namespace gateway::service {
namespace service_device_call_test {

// A connection handle of the fake: the connected device's ID.
using FakeConn = uint32_t;

// Stands in for the connection lookup: GetConn fails for any ID outside the set, and GetConns
// sorts IDs into found and missing.
class FakeLookup {
 public:
  explicit FakeLookup(std::set<uint32_t> connected) : connected_(std::move(connected)) {}
  absl::StatusOr<FakeConn> GetConn(uint32_t id) {
    if (!connected_.count(id)) {
      return util::err::Error("Cannot get connection");
    }
    return id;
  }
  // Found IDs go into a map, so a repeated connected ID collapses to one entry, while missing IDs
  // keep request order and any repeats; for {5, 5} with 5 connected the map is {5: 5} and nothing
  // is missing.
  std::pair<std::map<uint32_t, FakeConn>, std::vector<uint32_t>> GetConns(const std::vector<uint32_t>& ids) {
    std::pair<std::map<uint32_t, FakeConn>, std::vector<uint32_t>> split;
    for (uint32_t id : ids) {
      if (connected_.count(id)) {
        split.first[id] = id;
      } else {
        split.second.push_back(id);
      }
    }
    return split;
  }

 private:
  std::set<uint32_t> connected_;
};

// A Multi response: only its deviceErrors matter here.
using Resp = ruvo::err::MultiErrorResponse;

struct MultiCase {
  std::string name;
  std::vector<uint32_t> requested;
  std::set<uint32_t> connected;
  std::set<uint32_t> failing;
  absl::StatusCode code;
  std::string message;
  // Empty unless the status carries per-device detail; cases with code kNotFound never do.
  std::vector<std::pair<uint32_t, int>> entries;  // (device, code) in order
  int commands;                                   // device commands run
};

// gtest prints a failing parameter through this, so only the case name appears.
void PrintTo(const MultiCase& c, std::ostream* os) { *os << c.name; }

class CallMultiTest : public testing::TestWithParam<MultiCase> {};

TEST_P(CallMultiTest, ReportsPerDevice) {
  const MultiCase& c = GetParam();
  FakeLookup lookup(c.connected);
  int commands = 0;
  // The lambda fails only the IDs in c.failing; the literal "%d" in its message checks that the
  // text reaches the entry unformatted.
  absl::StatusOr<Resp> result =
      common::CallMulti<Resp>(lookup, c.requested, [&](const std::map<uint32_t, FakeConn>& conns) {
        std::vector<util::err::DeviceError> errors;
        for (const auto& [id, conn] : conns) {
          // The fake's handle is the device ID itself, so each map pair must match.
          EXPECT_EQ(id, conn);
          ++commands;
          if (c.failing.count(id)) {
            errors.push_back({id, util::err::Error("device " + std::to_string(id) + " failed 50%d")});
          }
        }
        return errors;
      });
  EXPECT_EQ(commands, c.commands);
  EXPECT_EQ(result.status().code(), c.code);
  if (c.code == absl::StatusCode::kOk) {
    EXPECT_EQ(result->deviceerrors_size(), 0);
    return;
  }
  EXPECT_EQ(result.status().message(), c.message);
  auto detail = gateway::err::GetMultiErrorResponse(result.status());
  // Detail exists only for kInternal with entries: an all-missing request fails with kNotFound and
  // no detail.
  ASSERT_EQ(detail.has_value(), !c.entries.empty() && c.code == absl::StatusCode::kInternal);
  if (!detail) {
    return;
  }
  ASSERT_EQ(detail->deviceerrors_size(), static_cast<int>(c.entries.size()));
  for (size_t i = 0; i < c.entries.size(); ++i) {
    const auto& e = detail->deviceerrors(static_cast<int>(i));
    EXPECT_EQ(e.deviceid(), c.entries[i].first) << i;
    EXPECT_EQ(e.code(), c.entries[i].second) << i;
    // Code 5 entries come from the lookup and read "Not found"; every other entry carries the
    // lambda's message.
    EXPECT_EQ(e.msg(), e.code() == 5 ? "Not found"
                                     : "device " + std::to_string(e.deviceid()) + " failed 50%d");
  }
}

// MissingFirstThenFailed: 5 requested, 4 missing and 3 failing gives 4 commands, 3 successes and 2
// failures, with 4's entry first. RepeatedIdRunsOnceCountsTwice: {5, 5} runs one command but the
// tally counts both requests, "1 successes, 1 failures", with one entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallMultiTest,
    testing::Values(
        MultiCase{"Empty", {}, {1}, {}, absl::StatusCode::kNotFound, "No device found", {}, 0},
        MultiCase{"NoneConnected", {1, 2}, {}, {}, absl::StatusCode::kNotFound, "No device found", {}, 0},
        MultiCase{"AllSucceed", {1, 2, 3}, {1, 2, 3}, {}, absl::StatusCode::kOk, "", {}, 3},
        MultiCase{"OneMissing", {1, 2, 3}, {1, 3}, {}, absl::StatusCode::kInternal,
                  "2 successes, 1 failures", {{2, 5}}, 2},
        MultiCase{"MissingFirstThenFailed", {1, 2, 3, 4, 5}, {1, 2, 3, 5}, {3},
                  absl::StatusCode::kInternal, "3 successes, 2 failures", {{4, 5}, {3, 13}}, 4},
        MultiCase{"RepeatedIdRunsOnceCountsTwice", {5, 5}, {5}, {5}, absl::StatusCode::kInternal,
                  "1 successes, 1 failures", {{5, 13}}, 1}),
    test_support::CaseName());

// The NoneConnected case yields no detail through GetMultiErrorResponse, yet GetAllDeviceErrors
// still finds one entry per missing ID, here 8 and 9.
TEST(CallMultiTest, NotFoundEntriesReachGatewayCallersOnly) {
  FakeLookup lookup({});
  std::vector<uint32_t> ids = {8, 9};
  absl::StatusOr<Resp> result =
      common::CallMulti<Resp>(lookup, ids, [](const std::map<uint32_t, FakeConn>&) {
        return std::vector<util::err::DeviceError>();
      });
  EXPECT_EQ(gateway::err::GetAllDeviceErrors(result.status()).size(), 2);
}

TEST(CallDeviceTest, MapsLookupAndDeviceFailures) {
  FakeLookup lookup({1});
  auto ok = [](const FakeConn&) -> absl::StatusOr<int> { return 42; };
  EXPECT_EQ(*common::CallDevice(lookup, 1, ok), 42);

  // A lookup failure becomes kNotFound and keeps the lookup's message.
  absl::StatusOr<int> missing = common::CallDevice(lookup, 2, ok);
  EXPECT_EQ(missing.status().code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(missing.status().message(), "Cannot get connection");

  // An error without its own code comes back as kInternal, its "%d" unformatted.
  absl::Status failed =
      common::CallDevice(lookup, 1, [](const FakeConn&) { return util::err::Error("Cannot lock: 5%d"); });
  EXPECT_EQ(failed.code(), absl::StatusCode::kInternal);
  EXPECT_EQ(failed.message(), "Cannot lock: 5%d");

  // A status that already has a code keeps it.
  absl::Status coded = common::CallDevice(
      lookup, 1, [](const FakeConn&) { return absl::UnimplementedError("Only Z4 support extraction"); });
  EXPECT_EQ(coded.code(), absl::StatusCode::kUnimplemented);
}

}  // namespace service_device_call_test
}  // namespace gateway::service
