// Many devices dialling in at once through the gateway's own device server,
// accept path and DeviceManager, watched through the status stream of a
// real gRPC client: an ordinary connect logs no error and is reported once.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gateway/service/connect/connect_fixture.h"
#include "support/service/certs.h"
#include "util/log/log.h"

namespace gateway::service::connect {
namespace connect_mass_connect_test {

using MassConnectTest = ConnectServiceTest;

TEST_P(MassConnectTest, EachDeviceIsReportedConnectedOnceAndNothingLogsAnError) {
  constexpr uint32_t kDevices = 200;
  constexpr uint32_t kFirst = 82000;
  // Handshakes of 200 devices at once on a loaded machine: the command
  // time-out must not be what ends them.
  proto::config::TimeoutConfig timeouts;
  timeouts.SetDefault();
  timeouts.CmdTimeout = 60000;
  timeouts.KeepAliveTimeout = 0;
  proto::config::SetTimeoutConfig(timeouts);
  ASSERT_TRUE(SetFilter(true).ok());
  StatusStream stream(*stub_, 4 * kDevices);
  util::log::SetLogLevel(util::log::kInfo);
  test_support::service::LogCapture capture;

  for (uint32_t i = 0; i < kDevices; ++i) {
    ASSERT_TRUE(NewSim(kFirst + i, tls()).Connect(DevicePort(tls())).ok());
  }
  std::map<uint32_t, std::vector<pb::Status>> seen;
  auto collect_until = [&](pb::Status status) {
    size_t reached = 0;
    for (const auto& [id, statuses] : seen) {
      reached += statuses.back() == status;
    }
    while (reached < kDevices) {
      std::optional<pb::StatusChange> change = stream.NextAny(30s);
      if (!change) {
        return false;
      }
      std::vector<pb::Status>& statuses = seen[change->deviceid()];
      statuses.push_back(change->status());
      reached += change->status() == status;
    }
    return true;
  };
  ASSERT_TRUE(collect_until(Connected())) << seen.size() << " devices reported";
  // Every device is listed; then each ends its connection. A device's end is
  // announced by its receive loop, which starts only after its connection
  // was announced: once every end is reported, every connection event has
  // been handled.
  pb::GetDeviceListResponse list;
  grpc::ClientContext list_ctx;
  ASSERT_TRUE(stub_->GetDeviceList(&list_ctx, {}, &list).ok());
  EXPECT_EQ(list.deviceinfos_size(), static_cast<int>(kDevices));
  const std::vector<std::string> connect_phase = capture.Lines();
  for (auto& sim : sims_) {
    sim->Close();
  }
  ASSERT_TRUE(collect_until(pb::DISCONNECTED));

  ASSERT_EQ(seen.size(), kDevices);
  for (uint32_t i = 0; i < kDevices; ++i) {
    EXPECT_EQ(seen[kFirst + i], (std::vector<pb::Status>{Connected(), pb::DISCONNECTED})) << kFirst + i;
  }
  size_t admitted = 0;
  for (const std::string& line : connect_phase) {
    EXPECT_EQ(line.find("[ERRO]"), std::string::npos) << line;
    admitted += line.find("Adding device to ") != std::string::npos;
  }
  EXPECT_EQ(admitted, kDevices);
  // The ends log the device's read failure; none may find a device missing.
  for (const std::string& line : capture.Lines()) {
    EXPECT_EQ(line.find("Cannot set status"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Links, MassConnectTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "TCP"; });

}  // namespace connect_mass_connect_test
}  // namespace gateway::service::connect
