#pragma once

// Names for the instances of a value-parameterised test built from a table of
// cases.
//
// Without a name an instance is known by its index, and CTest's discovery
// turns what GoogleTest prints for the parameter into part of the test's name:
// a case struct GoogleTest cannot print comes out as a dump of its bytes,
// pointers included, so the name changes from build to build. A case table
// therefore gives every case a `name` (letters, digits and '_', unique in the
// table), prints a case as its name and names the instances with CaseName:
//
//   struct FooCase {
//     std::string name;
//     ...
//   };
//   void PrintTo(const FooCase& c, std::ostream* os) { *os << c.name; }
//   ...
//   INSTANTIATE_TEST_SUITE_P(Cases, FooTest, testing::Values(...), test_support::CaseName());

#include <string>

#include <gtest/gtest.h>

namespace test_support {

// The name generator: the `name` field of the instance's case.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace test_support
