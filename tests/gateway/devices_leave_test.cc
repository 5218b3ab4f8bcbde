// The real device_gateway process, under a fake master, while simulated
// devices come and go (support/bench/device_rounds.h: they connect, are
// switched to monitoring by the gRPC API and command by command through the
// master, push their events to a realtime stream and the master's log
// channel, and leave). Once they have gone and the gateway is quiet, its
// resident memory and its thread count come back near where they were before
// the first device came: the idle trimmer hands back what the device side
// freed (no API call ends after the devices leave), and the master's
// command workers retire.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "support/bench/device_rounds.h"
#include "support/bench/gateway_process.h"
#include "support/bench/process.h"
#include "support/master/fake_master.h"
#include "support/proc/proc_status.h"
#include "support/service/certs.h"
#include "support/shell/run_process.h"
#include "support/wait/wait_for.h"

namespace gateway {
namespace gateway_devices_leave_test {

using namespace std::chrono_literals;

constexpr size_t kMiB = 1 << 20;
constexpr int kDevices = 400;
constexpr int kRounds = 3;
// What may stay: allocator fragments and the pools Asio keeps per socket
// (a few MiB for 5,000 devices, bench/RESULTS.md), on a generous margin.
constexpr size_t kAllowedGrowth = 12 * kMiB;
// Threads gRPC may add for good (its executor grows on demand).
constexpr long kAllowedThreads = 4;

TEST(DevicesLeaveTest, MemoryAndThreadsComeBackOnceTheDevicesHaveLeft) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer replaces the allocator whose retention this measures";
#endif
  test_support::bench::RaiseDescriptorLimit();
  test_support::service::TempDir dir;
  mastertest::FakeMaster master(mastertest::MakeMasterCertificates(dir.path()));
  test_support::bench::GatewayProcess gateway(dir, 32000, master.address());
  const auto log = [&dir] { return support::shell::ReadFile(dir.File("gateway.log")); };
  auto channel =
      test_support::service::TlsChannel(gateway.grpc_port(), test_support::service::ReadFileOrDie(dir.File("ca.crt")));
  ASSERT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + 30s)) << log();
  const auto rss = [&gateway] { return static_cast<size_t>(gateway.RssKiB()) * 1024; };
  test_support::bench::RoundOptions options;
  options.devices = kDevices;
  // A burst large enough to stand well clear of the allowance: the events
  // pass through the realtime queue, two streams and their buffers.
  options.events = 400;
  options.events_per_second = 1000;
  test_support::bench::DeviceRounds rounds(gateway, channel, &master, options);
  ASSERT_TRUE(rounds.ready()) << log();

  // The streams are open and the gateway has had time to trim after them.
  std::this_thread::sleep_for(3s);
  const size_t before = rss();
  const long threads_before = gateway.Threads();
  std::ofstream("/proc/" + std::to_string(gateway.pid()) + "/clear_refs") << "5";  // resets VmHWM
  long threads_peak = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const test_support::bench::RoundResult r =
        rounds.Run([&] { threads_peak = std::max(threads_peak, gateway.Threads()); });
    ASSERT_TRUE(r.ok()) << "round " << round << ": in " << r.all_in << ", monitored " << r.monitored << ", out "
                        << r.all_out << "\n"
                        << log();
    EXPECT_EQ(r.events, int64_t{kDevices} * options.events) << "round " << round;
  }
  const size_t peak = static_cast<size_t>(test_support::ProcStatusNumber(gateway.pid(), "VmHWM:")) * 1024;
  // The rounds took well over the allowance, and the master's commands
  // (32 in flight) more threads than may stay.
  ASSERT_GT(peak, before + 2 * kAllowedGrowth) << "before " << before / kMiB << " MiB";
  ASSERT_GT(threads_peak, threads_before + 2 * kAllowedThreads) << test_support::ThreadNamesText(
      test_support::ThreadNames(gateway.pid()));

  // The trim follows a quiet second; the master's workers wait 5 s for more
  // work, their pool 5 s more. A loaded machine gets well over that.
  const bool memory_back = test_support::WaitFor([&] { return rss() <= before + kAllowedGrowth; }, 40s);
  const bool threads_back =
      test_support::WaitFor([&] { return gateway.Threads() <= threads_before + kAllowedThreads; }, 40s);
  std::cout << "RSS before " << before / kMiB << " MiB, peak " << peak / kMiB << " MiB, after " << rss() / kMiB
            << " MiB; threads before " << threads_before << ", peak " << threads_peak << ", after "
            << gateway.Threads() << "\n";
  EXPECT_TRUE(memory_back) << "RSS before " << before / kMiB << " MiB, peak " << peak / kMiB << " MiB, after "
                           << rss() / kMiB << " MiB";
  EXPECT_TRUE(threads_back) << "threads before " << threads_before << ", peak " << threads_peak << ", after "
                            << gateway.Threads() << ": "
                            << test_support::ThreadNamesText(test_support::ThreadNames(gateway.pid()));
  EXPECT_TRUE(gateway.Alive());
}

}  // namespace gateway_devices_leave_test
}  // namespace gateway
