/*
 * Checks the text form of KXCoreError values. Listed values print their enumerator name, and every
 * other value prints as KXCoreError(n). util::fmt::V gives the same name as String. A scan over
 * -70000..70000 pins the number of named values at 292.
 */
#include "proto/err/kx_core_error.h"

#include <gtest/gtest.h>

#include "util/fmt/value.h"

namespace proto::err {
namespace err_kx_core_error_test {

TEST(KXCoreErrorTest, NamesAndFallbacks) {
  struct Case {
    int32_t value;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {-10011, "KX_SDK_ERROR_UNKNOWN_FINGER_TEMPLATE"},
           {-10007, "KX_SDK_ERROR_DEVICE_BUSY"},
           {-3100, "KX_ERR_MOBILE_PORTAL"},
           {-2006, "KX_ERR_CANNOT_UPGRADE_MEMOEY"},
           {-1135, "KX_FINGERPRINT_OR_PIN_AUTH_REQUIRED"},
           {-600, "KX_ERR_NOT_SUPPORTED"},
           {-1, "KX_ERR_FROM_DEVICE_DRIVER"},
           {1, "KX_SUCCESS"},
           {12, "KX_ANONYMOUS_SUCCESS"},
           {0, "KXCoreError(0)"},
           {-713, "KXCoreError(-713)"},
           {-1309, "KXCoreError(-1309)"},
           {-2001, "KXCoreError(-2001)"},
           {-65533, "KXCoreError(-65533)"},
           {7, "KXCoreError(7)"},
       }) {
    EXPECT_EQ(String(static_cast<KXCoreError>(c.value)), c.text);
  }
  EXPECT_EQ(util::fmt::V(KXCoreError::KX_ERR_TIMEOUT), "KX_ERR_TIMEOUT");
}

TEST(KXCoreErrorTest, ExactlyTheListedValuesHaveNames) {
  int named = 0;
  for (int32_t value = -70000; value <= 70000; ++value) {
    const std::string text = String(static_cast<KXCoreError>(value));
    // rfind with start position 0 can only match at index 0, so this is a prefix test: any text
    // not starting with the fallback prefix counts as a name.
    if (text.rfind("KXCoreError(", 0) != 0) {
      ++named;
    } else {
      EXPECT_EQ(text, "KXCoreError(" + std::to_string(value) + ")");
    }
  }
  // Adding or removing an enumerator inside the scanned range changes this count, so it has to
  // move with the enum.
  EXPECT_EQ(named, 292);
}

}  // namespace err_kx_core_error_test
}  // namespace proto::err
