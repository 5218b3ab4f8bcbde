/*
 * Checks that Wrap puts its context before the cause's message, joined by ": ", keeps the cause's
 * status code and leaves an OK status OK. It also checks that neither Error nor Wrap treats
 * percent signs as format directives.
 */
#include "util/err/error.h"

#include <gtest/gtest.h>

namespace util::err {
namespace util_err_test {

TEST(ErrorTest, WrapKeepsCodeAndAddsContext) {
  absl::Status cause = absl::NotFoundError("device 7 is not connected");
  absl::Status wrapped = Wrap(cause, "Cannot get device capability");
  EXPECT_EQ(wrapped.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(wrapped.message(), "Cannot get device capability: device 7 is not connected");
  EXPECT_TRUE(Wrap(absl::OkStatus(), "x").ok());
}

TEST(ErrorTest, PercentSignsAreNotFormats) {
  absl::Status e = Wrap(Error("100%d done"), "ctx %s");
  EXPECT_EQ(e.message(), "ctx %s: 100%d done");
  EXPECT_EQ(e.code(), absl::StatusCode::kUnknown);
}

}  // namespace util_err_test
}  // namespace util::err
