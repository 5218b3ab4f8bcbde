#include "util/fmt/value.h"

#include <cmath>
#include <cstdio>

namespace util::fmt::internal {

std::string FormatDouble(double v) {
  // Shortest text that reads back as the same number, exponent form only for
  // very large or small magnitudes.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, res.ptr);
}

}  // namespace util::fmt::internal
