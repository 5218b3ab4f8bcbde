// Status conversion on its own: entries outside the 15 states never reach
// the record, even without the validator in front.

#include <gtest/gtest.h>

#include "gateway/service/status/impl/status_impl.h"
#include "util/conv/record.h"

namespace gateway::service::status::impl {
namespace settings_status_convert_test {

TEST(StatusConvertTest, EntriesOutsideTheFifteenStatesAreNotWritten) {
  api::StatusConfig config;
  config.add_ledstate()->set_devicestatus(api::MAX_DEVICE_STATUSES);
  config.add_buzzerstate()->set_devicestatus(static_cast<api::DeviceStatus>(-1));
  config.add_ledstate()->set_devicestatus(api::DEVICE_STATUS_RESERVED4);
  data::KXStatusConfig record = ConvertToKXStatusConfig(config);
  data::KXStatusConfig expected;
  expected.LEDState[14].Enabled = 1;
  EXPECT_EQ(record, expected);
}

}  // namespace settings_status_convert_test
}  // namespace gateway::service::status::impl
