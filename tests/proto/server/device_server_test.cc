/*
 * Tests a server that runs a plain TCP listener and a TLS listener on one io_context and hands
 * each accepted socket to a callback with a TLS flag. The fixture runs io_ on its own thread, kept
 * busy by a work guard. The accept callback stores each socket, peer address and flag under mu_,
 * so the test thread can wait for a given count. Client sockets use client_io_, which is never run
 * because the clients only make blocking connects. Teardown stops the server before it releases
 * the guard and joins the thread.
 */
#include "proto/server/device_server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/match.h"
#include "absl/synchronization/mutex.h"
#include "gtest/gtest.h"
#include "util/log/log.h"

namespace proto::server {
namespace server_device_server_test {

// Collects log lines so a test can wait for one.
class LogCapture : public util::log::Writer {
 public:
  // Called on the io thread as well as the test thread, so each line is appended under mu_, where
  // AwaitLine's condition can see it.
  absl::Status Write(std::string_view line) override {
    absl::MutexLock lock(&mu_);
    lines_.emplace_back(line);
    return absl::OkStatus();
  }
  // The condition is checked again each time a writer releases mu_. This returns true as soon as
  // any captured line contains part, or false after ten seconds with no match.
  bool AwaitLine(std::string_view part) {
    absl::MutexLock lock(&mu_);
    auto found = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
      for (const auto& l : lines_) {
        if (l.find(part) != std::string::npos) {
          return true;
        }
      }
      return false;
    };
    return mu_.AwaitWithTimeout(absl::Condition(&found), absl::Seconds(10));
  }

 private:
  absl::Mutex mu_;
  std::vector<std::string> lines_ ABSL_GUARDED_BY(mu_);
};

class DeviceServerTest : public ::testing::Test {
 protected:
  // Log output is redirected before the server exists, so accept failures that the io thread logs
  // are captured from the start.
  DeviceServerTest() {
    util::log::SetLogLevel(util::log::kInfo);
    util::log::SetOutputForTest(log_);
    thread_ = std::thread([this] { io_.run(); });
  }
  // Order matters: the server stops first, then dropping the guard lets run() return once it is
  // idle, stop() abandons anything left, and the log redirect is undone only after the thread has
  // been joined.
  ~DeviceServerTest() override {
    server_.Stop();
    work_.reset();
    io_.stop();
    thread_.join();
    util::log::SetOutputForTest(nullptr);
  }
  // Runs on the io thread. remote_endpoint takes an error_code, so a peer that has already gone
  // yields a default endpoint instead of a throw. Each socket is kept on the heap until the
  // fixture ends, so its connection stays open.
  void Accepted(asio::ip::tcp::socket socket, bool tls) {
    asio::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    absl::MutexLock lock(&mu_);
    addresses_.push_back(RemoteAddressText(peer));
    tls_flags_.push_back(tls);
    sockets_.push_back(std::make_unique<asio::ip::tcp::socket>(std::move(socket)));
  }
  // Counts every socket accepted since the fixture was built, not only new ones, and gives up
  // after ten seconds.
  bool AwaitAccepted(size_t n) {
    absl::MutexLock lock(&mu_);
    auto done = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return sockets_.size() >= n; };
    return mu_.AwaitWithTimeout(absl::Condition(&done), absl::Seconds(10));
  }
  // Blocking connect without an error_code, so a refused dial throws. The int port is narrowed to
  // uint16_t.
  asio::ip::tcp::socket Dial(const std::string& host, int port) {
    asio::ip::tcp::socket s(client_io_);
    s.connect({asio::ip::make_address(host), static_cast<uint16_t>(port)});
    return s;
  }
  // Port 0 for both listeners lets the OS pick free ports; tests read them back through tcp_port()
  // and tls_port().
  absl::Status Start() {
    return server_.Start(0, 0, [this](asio::ip::tcp::socket s, bool tls) { Accepted(std::move(s), tls); });
  }

  std::shared_ptr<LogCapture> log_ = std::make_shared<LogCapture>();
  asio::io_context io_;
  asio::io_context client_io_;
  // Kept in an optional so the destructor can reset it and let io_.run() return.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  std::thread thread_;
  std::atomic<int> started_{0};
  // Declared after io_ and started_, which its options use, so both exist before it is built. The
  // 20 ms pause keeps the descriptor test's retry wait short.
  DefaultDeviceServer server_{io_, {.tls_ready = [] { return true; },
                                    .on_started = [this] { ++started_; },
                                    .accept_retry_pause = absl::Milliseconds(20)}};
  absl::Mutex mu_;
  std::vector<std::string> addresses_ ABSL_GUARDED_BY(mu_);
  std::vector<bool> tls_flags_ ABSL_GUARDED_BY(mu_);
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> sockets_ ABSL_GUARDED_BY(mu_);
};

TEST_F(DeviceServerTest, AcceptsOnBothListenersWithPeerAddressText) {
  ASSERT_TRUE(Start().ok());
  // on_started has already run exactly once by the time Start returns.
  EXPECT_EQ(started_, 1);
  auto a = Dial("127.0.0.1", server_.tcp_port());
  auto b = Dial("127.0.0.1", server_.tls_port());
  ASSERT_TRUE(AwaitAccepted(2));
  asio::error_code ec;
  asio::ip::tcp::socket v6(client_io_);
  // The error_code overload lets a host without ::1 fail this dial quietly instead of throwing.
  v6.connect({asio::ip::make_address("::1"), static_cast<uint16_t>(server_.tcp_port())}, ec);
  size_t expected = ec ? 2 : 3;  // hosts without IPv6 loopback skip the last case
  ASSERT_TRUE(AwaitAccepted(expected));
  absl::MutexLock lock(&mu_);
  EXPECT_EQ(addresses_[0], "127.0.0.1");
  EXPECT_EQ(addresses_[1], "127.0.0.1");
  // The two IPv4 accepts may complete in either order, so the flags are summed: exactly one came
  // in on the TLS listener.
  EXPECT_EQ(tls_flags_[0] + tls_flags_[1], 1);
  if (expected == 3) {
    EXPECT_EQ(addresses_[2], "::1");
  }
}

TEST_F(DeviceServerTest, PortInUseFailsWithListenerName) {
  ASSERT_TRUE(Start().ok());
  // A second server on the same io_ asks for the first one's TCP port, so its bind fails. The
  // message names the listener and the port.
  DefaultDeviceServer second(io_, {.tls_ready = [] { return true; }, .on_started = nullptr});
  absl::Status tcp = second.Start(server_.tcp_port(), 0, [](asio::ip::tcp::socket, bool) {});
  EXPECT_EQ(tcp.message(), "Cannot start the TCP server: listen tcp :" +
                               std::to_string(server_.tcp_port()) + ": bind: address already in use");
  // With tls_ready returning false, the TLS listener fails to start while the TCP listener on a
  // free port is expected to keep running.
  DefaultDeviceServer third(io_, {.tls_ready = [] { return false; }, .on_started = nullptr});
  absl::Status tls = third.Start(0, 0, [](asio::ip::tcp::socket, bool) {});
  EXPECT_TRUE(absl::StartsWith(tls.message(), "Cannot start the SSL server: ")) << tls;
  EXPECT_NE(third.tcp_port(), 0);  // the TCP listener stays
}

TEST_F(DeviceServerTest, AcceptingResumesAfterRunningOutOfDescriptors) {
  ASSERT_TRUE(Start().ok());
  std::vector<asio::ip::tcp::socket> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(Dial("127.0.0.1", server_.tcp_port()));
  }
  ASSERT_TRUE(AwaitAccepted(4));
  // Three more clients, their descriptors taken before the limit drops to
  // the lowest free one: the dials need none, every accept would.
  std::vector<asio::ip::tcp::socket> late;
  for (int i = 0; i < 3; ++i) {
    late.emplace_back(client_io_);
    late.back().open(asio::ip::tcp::v4());
  }
  // The soft limit is lowered to the lowest free descriptor number. For example, if descriptors 0
  // to 11 are open, the probe gets 12 and a limit of 12 allows no new descriptor, so the server's
  // accept fails while the connects, using sockets already opened, still go through.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor, whatever the process was started with.
  int probe = open("/dev/null", O_RDONLY);
  ASSERT_GE(probe, 0);
  close(probe);
  rlimit low = saved;
  low.rlim_cur = probe;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (auto& s : late) {
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(server_.tcp_port())});
  }
  // The limit is restored only after the failure is seen; restoring it earlier could let the
  // accepts succeed without ever hitting the limit.
  bool failed = log_->AwaitLine("Cannot accept a TCP connection: ");
  // The limit is restored before any expectation is checked, so a failed wait does not leave the
  // process short of descriptors.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(failed);
  // After the retry pause the server accepts the three queued clients, bringing the total to 4 + 3
  // = 7.
  EXPECT_TRUE(AwaitAccepted(7));
}

// A host with no usable route may yield nothing; only an address that is found is checked.
TEST(OutboundIPTest, FindsALocalAddressOrNone) {
  std::optional<asio::ip::address> ip = GetOutboundIP();
  if (ip) {
    EXPECT_FALSE(ip->is_unspecified());
  }
}

}  // namespace server_device_server_test
}  // namespace proto::server
