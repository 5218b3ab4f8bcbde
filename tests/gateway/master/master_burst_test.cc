// The master link through a mass disconnect: thousands of devices drop at
// once while the master holds a status and a realtime channel. The master's
// last device list is empty, and its status channel carries every change.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "orvelin/service/connect/connect.pb.h"
#include "orvelin/service/event/event.pb.h"
#include "proto/device/device_manager.h"
#include "support/bench/process.h"
#include "support/master/master_fixture.h"
#include "support/service/certs.h"
#include "support/wait/wait_for.h"
#include "util/log/log.h"

namespace mastertest {
namespace master_burst_test {

using test_support::WaitFor;

// More devices than the connection-event queue holds (2,048 events): the
// ends beyond it are kept, not lost. Sanitizer builds, several times slower,
// connect fewer in the time a test has.
constexpr uint32_t kDevices = test_support::kSanitizerSlowdown > 1 ? 500 : 5000;
constexpr uint32_t kFirstID = 60000;

class MasterBurstTest : public MasterFixture {};

TEST_F(MasterBurstTest, MassDisconnectLeavesAnEmptyListAndEveryStatus) {
  test_support::bench::RaiseDescriptorLimit();
  // As the gateway logs by default: trace lines of thousands of connections
  // would slow the event task and fill the test's output.
  util::log::SetLogLevel(util::log::kInfo);
  StartGateway();
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  ruvo::connect::SubscribeStatusRequest status;
  status.set_queuesize(4 * kDevices);
  ASSERT_TRUE(master_->Call(status, 5s).has_value());
  ruvo::event::SubscribeRealtimeLogRequest log_sub;
  log_sub.set_queuesize(100);
  ASSERT_TRUE(master_->Call(log_sub, 5s).has_value());
  ASSERT_TRUE(master_->WaitForOpenChannels(2, 5s));

  std::vector<simdev::Options> options = DeviceOptions(kDevices, kFirstID, true);
  // Thousands of TLS handshakes at once, both ends in this process: on a
  // loaded machine some take longer than a device's own 5 s bound.
  for (simdev::Options& o : options) {
    o.io_timeout_ms = 60000;
  }
  auto connected = gateway_->ConnectDevices(options, 120s);
  ASSERT_TRUE(connected.ok()) << connected.status();
  ASSERT_TRUE(WaitFor([&] { return master_->DeviceLists().back().device_ids.size() == kDevices; }, 30s));
  ASSERT_TRUE(master_->WaitForStatuses(kDevices, 30s));

  test_support::service::LogCapture log;
  const size_t lists_before = master_->DeviceLists().size();
  connected->clear();  // every device drops at once
  ASSERT_TRUE(WaitFor([&] { return master_->Statuses().size() >= 2 * kDevices; }, 60s))
      << master_->Statuses().size();
  ASSERT_TRUE(WaitFor([&] { return master_->DeviceLists().back().device_ids.empty(); }, 30s));
  std::this_thread::sleep_for(500ms);  // five quiet periods: nothing follows the empty list
  const std::vector<FakeMaster::DeviceList> lists = master_->DeviceLists();
  EXPECT_TRUE(lists.back().device_ids.empty());
  EXPECT_GT(lists.size(), lists_before);
  EXPECT_TRUE(proto::device::GetManager().GetDeviceList().empty());

  // Each device connected once and disconnected once, in that order, on the
  // master's status channel.
  std::map<uint32_t, std::vector<int>> by_device;
  for (const ruvo::master::DeviceStatus& s : master_->Statuses()) {
    by_device[s.status().deviceid()].push_back(s.status().status());
  }
  EXPECT_EQ(by_device.size(), kDevices);
  for (const auto& [id, seen] : by_device) {
    const int up = (id - kFirstID) % 2 == 1 ? ruvo::connect::TLS_CONNECTED : ruvo::connect::TCP_CONNECTED;
    ASSERT_THAT(seen, testing::ElementsAre(up, ruvo::connect::DISCONNECTED)) << id;
  }
  // The link's own change queue (512) may lose changes in such a burst
  // ("Cannot notify change"): it only counts them, and the list is read
  // from the connection table, whose entries go before their change is told.
  EXPECT_FALSE(log.Contains("Cannot send the connection event"));
}

}  // namespace master_burst_test
}  // namespace mastertest
