/*
 * Tests the helpers that gather per-device error entries and fold them into a status. Entries keep
 * insertion order and duplicates; not-found entries carry code 5 and "Not found", device errors
 * code 13 with their text unchanged. MakeMultiError succeeds with no entries whatever the total;
 * otherwise it is kInternal, counts successes as total minus entries, and attaches a detail that
 * survives Wrap. MakeNoDeviceError gives kNotFound, with entries reachable only through
 * GetAllDeviceErrors.
 */
#include "util/err/multi.h"

#include <gtest/gtest.h>

#include "util/err/error.h"

namespace util::err {
namespace {

TEST(MultiErrorTest, EntriesKeepOrderCodesAndTexts) {
  ErrorResponses entries = GetNotFoundErrors({7, 3, 7});
  // The "%d" in the text checks that a message is stored as given and not formatted.
  entries = GetDeviceErrors(std::move(entries), {{9, Error("device 9 says 100%d")}, {2, Error("timeout")}});
  ASSERT_EQ(entries.size(), 5);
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
  EXPECT_TRUE(MakeMultiError(0, {}).ok());
  EXPECT_TRUE(MakeMultiError(12, {}).ok());
}

TEST(MultiErrorTest, FailureCountsAndCarriesEveryEntry) {
  ErrorResponses entries = GetDeviceErrors(GetNotFoundErrors({4}), {{5, Error("x")}});
  absl::Status st = MakeMultiError(5, entries);
  EXPECT_EQ(st.code(), absl::StatusCode::kInternal);
  // Five calls with two entries: 5 - 2 = 3 successes.
  EXPECT_EQ(st.message(), "3 successes, 2 failures");
  auto detail = GetMultiErrorResponse(st);
  ASSERT_TRUE(detail.has_value());
  ASSERT_EQ(detail->deviceerrors_size(), 2);
  EXPECT_EQ(detail->deviceerrors(0).deviceid(), 4u);
  EXPECT_EQ(detail->deviceerrors(1).msg(), "x");
  // Context added on the way up keeps the entries.
  EXPECT_EQ(GetAllDeviceErrors(Wrap(st, "ctx")).size(), 2);
}

TEST(MultiErrorTest, NoDeviceFoundKeepsEntriesOnlyForTheGateway) {
  absl::Status st = MakeNoDeviceError(GetNotFoundErrors({1, 2}));
  EXPECT_EQ(st.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(st.message(), "No device found");
  EXPECT_FALSE(GetMultiErrorResponse(st).has_value());
  EXPECT_EQ(GetAllDeviceErrors(st).size(), 2);
}

}  // namespace
}  // namespace util::err
