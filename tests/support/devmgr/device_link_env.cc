/*
 * Builds a private device side of the gateway for each test, with its own tables, handlers,
 * DeviceManager, connector and device server on OS-chosen ports. A counting wrapper tracks receive
 * loops and pending accepts. Teardown stops accepting, then repeatedly closes all connections
 * until that count drains.
 */
#include "support/devmgr/device_link_env.h"

#include <cstdlib>
#include <thread>

#include "proto/crypto/server/tls_config.h"
#include "proto/socket/io/io_pool.h"
#include "support/link/test_certs.h"

namespace devmgrtest {

namespace {

// Parsed once per process from the test certificates; a parse failure aborts the process.
std::shared_ptr<const proto::crypto::server::TlsConfig> TestTlsConfig() {
  static auto config = proto::crypto::server::TlsConfig::FromPem(linktest::GetTestCerts().cert_pem,
                                                                 linktest::GetTestCerts().key_pem);
  if (!config.ok()) {
    std::abort();
  }
  return *config;
}

}  // namespace

void CountingLoop::Run(const proto::socket::connection::ConnPtr& conn, uint32_t device_id,
                       std::function<void()> on_end) {
  // Counted before the inner loop starts and uncounted only after `on_end` has run, so AwaitIdle
  // cannot return while a callback is still executing.
  Track(1);
  inner_.Run(conn, device_id, [this, on_end = std::move(on_end)] {
    if (on_end) {
      on_end();
    }
    Track(-1);
  });
}

void CountingLoop::Track(int delta) {
  absl::MutexLock lock(&mu_);
  running_ += delta;
}

int CountingLoop::running() {
  absl::MutexLock lock(&mu_);
  return running_;
}

bool CountingLoop::AwaitIdle(absl::Duration timeout) {
  absl::MutexLock lock(&mu_);
  // AwaitWithTimeout re-checks this each time `mu_` is released, so every Track call can wake the
  // waiter.
  auto idle = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return running_ == 0; };
  return mu_.AwaitWithTimeout(absl::Condition(&idle), timeout);
}

DeviceLinkEnv::DeviceLinkEnv(EnvOptions options)
    : connector(table, conn_cmd, loop, TestTlsConfig) {
  manager = std::make_unique<proto::device::DefaultDeviceManager>(
      conn_table, connector,
      proto::device::DefaultDeviceManager::Options{
          .reconnect_interval_ms = [ms = options.reconnect_interval_ms] { return ms; }});
  // Built after the manager, because the accept dependencies hold a reference to it.
  accept_deps = std::make_unique<proto::handler::accept::AcceptDeps>(
      proto::handler::accept::AcceptDeps{table, conn_cmd, loop, *manager, TestTlsConfig});
  server = std::make_unique<proto::server::DefaultDeviceServer>(
      proto::socket::io::GetIoPool().context(),
      proto::server::DefaultDeviceServer::Options{
          .tls_ready = [] { return true; },
          .on_started = [this] { manager->StartConnEventTask(); },
          .accept_retry_pause = absl::Milliseconds(50),
          .socket_context = []() -> asio::io_context& { return proto::socket::io::GetIoPool().context(); }});
  manager->StartReconnectTask();
  // Both ports are 0, so the OS picks them; read them back with port().
  absl::Status started = server->Start(0, 0, [this](asio::ip::tcp::socket socket, bool tls) {
    // Accepts in their handshake count as running until they are decided.
    loop.Track(1);
    proto::handler::accept::Accept(std::move(socket), tls, *accept_deps,
                                   [this](absl::Status) { loop.Track(-1); });
  });
  if (!started.ok()) {
    std::abort();
  }
}

DeviceLinkEnv::~DeviceLinkEnv() {
  server->Stop();
  // Accepts still in their handshake finish within timeout.cmd; each pass
  // closes what has been identified meanwhile.
  auto close_all = [this] {
    // Up to 600 passes of 50 ms, about 30 seconds, before giving up silently.
    for (int i = 0; i < 600; ++i) {
      table.DeleteAll();
      if (loop.AwaitIdle(absl::Milliseconds(50))) {
        return;
      }
    }
  };
  close_all();
  manager.reset();  // stops its tasks and waits for running dials
  close_all();
}

uint16_t DeviceLinkEnv::port(bool tls) const {
  return static_cast<uint16_t>(tls ? server->tls_port() : server->tcp_port());
}

std::shared_ptr<StatusQueue> DeviceLinkEnv::Subscribe() { return *manager->Subscribe(1024); }

std::optional<StatusChange> DeviceLinkEnv::NextChange(StatusQueue& queue, uint32_t device_id,
                                                      std::chrono::milliseconds timeout) {
  // The deadline covers the whole wait, so skipped changes of other devices use up the same
  // timeout.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) {
      return std::nullopt;
    }
    auto [status, change] = queue.ReceiveFor(left);
    // Any outcome other than an item ends the wait with nullopt.
    if (status != util::queue::RecvStatus::kItem) {
      return std::nullopt;
    }
    if (change->DeviceID == device_id) {
      return change;
    }
  }
}

bool DeviceLinkEnv::AwaitEntry(uint32_t device_id, std::optional<Status> status,
                               std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Checks at least once even with a zero timeout and polls every 5 ms. `found` stays nullopt when
  // the device is not listed, which matches a nullopt `status`.
  do {
    std::optional<Status> found;
    for (const auto& info : manager->GetDeviceList()) {
      if (info.DeviceID == device_id) {
        found = info.Status;
      }
    }
    if (found == status) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace devmgrtest
