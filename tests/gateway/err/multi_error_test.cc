/*
 * Tests the helpers that turn per-device failures into one status. GetNotFoundErrors and
 * GetDeviceErrors append entries in the order given, and MakeMultiError folds a total count and
 * those entries into a kInternal status with a detail payload. GetMultiErrorResponse reads the
 * payload back as a client would, while GetAllDeviceErrors recovers every entry for the gateway,
 * even through Wrap. SetMaxErrorDetails sets a process-wide byte bound on the client's detail, so
 * the test that changes it restores the default at its end.
 */
#include "gateway/err/multi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/service/certs.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace gateway::err {
namespace err_multi_error_test {

using util::err::Error;
using util::err::Wrap;

TEST(MultiErrorTest, EntriesKeepOrderCodesAndTexts) {
  // The duplicate id 7 stays as two entries, so no entries are merged or sorted away.
  ErrorResponses entries = GetNotFoundErrors({7, 3, 7});
  entries = GetDeviceErrors(std::move(entries), {{9, Error("device 9 says 100%d")}, {2, Error("timeout")}});
  ASSERT_EQ(entries.size(), 5);
  // The codes are the canonical gRPC numbers: 5 is NotFound for absent devices and 13 is Internal
  // for device errors.
  const std::vector<std::tuple<uint32_t, int, std::string>> want = {
      {7, 5, "Not found"}, {3, 5, "Not found"}, {7, 5, "Not found"},
      {9, 13, "device 9 says 100%d"}, {2, 13, "timeout"}};
  for (int i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].deviceid(), std::get<0>(want[i])) << i;
    EXPECT_EQ(entries[i].code(), std::get<1>(want[i])) << i;
    EXPECT_EQ(entries[i].msg(), std::get<2>(want[i])) << i;
  }
}

TEST(MultiErrorTest, EmptyListIsNoErrorWhateverTheCount) {
  // An empty list gives OK whatever the total, so no success/failure message is built.
  EXPECT_TRUE(MakeMultiError(0, {}).ok());
  EXPECT_TRUE(MakeMultiError(12, {}).ok());
}

TEST(MultiErrorTest, FailureCountsAndCarriesEveryEntry) {
  ErrorResponses entries = GetDeviceErrors(GetNotFoundErrors({4}), {{5, Error("x")}});
  absl::Status st = MakeMultiError(5, entries);
  EXPECT_EQ(st.code(), absl::StatusCode::kInternal);
  // Successes are the total minus the entries: 5 − 2 = 3.
  EXPECT_EQ(st.message(), "3 successes, 2 failures");
  auto detail = GetMultiErrorResponse(st);
  ASSERT_TRUE(detail.has_value());
  ASSERT_EQ(detail->deviceerrors_size(), 2);
  EXPECT_EQ(detail->deviceerrors(0).deviceid(), 4u);
  EXPECT_EQ(detail->deviceerrors(1).msg(), "x");
  // Context added on the way up keeps the entries.
  EXPECT_EQ(GetAllDeviceErrors(Wrap(st, "ctx")).size(), 2);
}

TEST(MultiErrorTest, DetailOverTheBoundListsTheFirstEntriesThatFit) {
  std::vector<uint32_t> ids(1000);
  for (uint32_t i = 0; i < ids.size(); ++i) {
    ids[i] = i + 2;
  }
  const ErrorResponses entries = GetNotFoundErrors(ids);
  // A listed value of -2 expects a cut without pinning how many entries fit.
  struct Case {
    size_t bound;
    int listed;  // -1: every entry, no mark
  };
  // Each entry {id, 5, "Not found"} takes 17 to 19 bytes with its tag and length.
  for (const Case& c : {Case{0, -1}, Case{1000000, -1}, Case{18 * 5, 5}, Case{16, 0}, Case{kDefaultMaxErrorDetails, -2}}) {
    // With a bound of 0 the whole list goes out, just as with the 1000000 bound. At 90 bytes, five
    // entries fit. At 16 bytes, even one entry does not fit.
    SetMaxErrorDetails(c.bound);
    absl::Status st = MakeMultiError(1001, entries);
    auto detail = GetMultiErrorResponse(st);
    ASSERT_TRUE(detail.has_value()) << c.bound;
    const int listed = detail->deviceerrors_size();
    if (c.listed == -1) {
      EXPECT_EQ(st.message(), "1 successes, 1000 failures") << c.bound;
      EXPECT_EQ(listed, 1000);
    } else {
      if (c.listed >= 0) {
        EXPECT_EQ(listed, c.listed) << c.bound;
      }
      EXPECT_EQ(st.message(), "1 successes, 1000 failures (first " + std::to_string(listed) + " listed)");
      // The cut is as large as it can be: what is listed stays within the bound, and one more
      // entry goes over it.
      EXPECT_LE(detail->ByteSizeLong(), c.bound);
      // One more entry would not have fitted.
      ruvo::err::MultiErrorResponse more = *detail;
      *more.add_deviceerrors() = entries[listed];
      EXPECT_GT(more.ByteSizeLong(), c.bound);
    }
    for (int i = 0; i < listed; ++i) {
      ASSERT_EQ(detail->deviceerrors(i).deviceid(), ids[i]) << i;
    }
    // The gateway itself (the master link) still sees every entry.
    EXPECT_EQ(GetAllDeviceErrors(Wrap(st, "ctx")).size(), 1000) << c.bound;
  }
  // The bound is process-wide, so it is reset here for the tests that follow.
  SetMaxErrorDetails(kDefaultMaxErrorDetails);
}

TEST(MultiErrorTest, CutDetailLogsTheCountAndTheFirstEntries) {
  std::vector<uint32_t> ids(100000);
  for (uint32_t i = 0; i < ids.size(); ++i) {
    ids[i] = i + 2;
  }
  ErrorResponses entries = GetNotFoundErrors(ids);
  // This text is far longer than the log's per-entry cut, so it checks that the summary line stays
  // short.
  entries[1].set_msg(std::string(1 << 20, 'x'));  // a device error text of any length
  util::log::SetLogLevel(util::log::kInfo);
  std::vector<std::string> lines;
  {
    test_support::service::LogCapture capture;
    absl::Status st = MakeMultiError(100001, entries);
    EXPECT_EQ(GetAllDeviceErrors(st).size(), 100000);
    lines = capture.Lines();
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].size(), 1024u);
  // The log names the first ten entries, cuts each text to 256 characters followed by an ellipsis,
  // and counts the rest: 100000 − 10 = 99990.
  std::string want = "1 successes, 100000 failures: {2 5 Not found} {3 5 " + std::string(256, 'x') + "\u2026}";
  for (uint32_t id = 4; id <= 11; ++id) {
    want += " {" + std::to_string(id) + " 5 Not found}";
  }
  want += " \u2026 99990 more\n";
  EXPECT_NE(lines[0].find(want), std::string::npos) << lines[0];

  // Within the bound nothing is logged: the client gets every entry.
  test_support::service::LogCapture quiet;
  MakeMultiError(3, GetNotFoundErrors({1, 2})).IgnoreError();
  EXPECT_TRUE(quiet.Lines().empty());
}

TEST(MultiErrorTest, NoDeviceFoundKeepsEntriesOnlyForTheGateway) {
  absl::Status st = MakeNoDeviceError(GetNotFoundErrors({1, 2}));
  EXPECT_EQ(st.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(st.message(), "No device found");
  // A NotFound status carries no detail for the client, yet it still keeps both entries for the
  // gateway.
  EXPECT_FALSE(GetMultiErrorResponse(st).has_value());
  EXPECT_EQ(GetAllDeviceErrors(st).size(), 2);
}

}  // namespace err_multi_error_test
}  // namespace gateway::err
