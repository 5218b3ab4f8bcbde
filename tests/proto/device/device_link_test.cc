// The device side end to end: the device server, the accept path, the
// outgoing connector and the DeviceManager over real loopback sockets with
// simulated devices, over plain TCP and TLS.

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "absl/strings/match.h"
#include "proto/config/config.h"
#include "proto/socket/io/await.h"
#include "support/devmgr/device_link_env.h"
#include "support/devmgr/relay.h"
#include "support/service/certs.h"
#include "support/simdev/sim_device.h"
#include "support/wait/wait_for.h"

namespace devmgrtest {
namespace device_link_test {

using namespace std::chrono_literals;
using proto::device::AcceptFilter;
using proto::device::ConnectionMode;
using proto::device::DeviceInfo;

// Every test runs once over plain TCP and once over TLS; the parameter selects the sims'
// transport, the server port and the expected status values.
class DeviceLinkTest : public testing::TestWithParam<bool> {
 protected:
  bool tls() const { return GetParam(); }

  // Timeouts are process-wide configuration, set before the environment is built; CmdTimeout is
  // lowered to 1000, which bounds how long the silent-socket test waits for the server to close.
  void SetUp() override {
    proto::config::TimeoutConfig t;
    t.SetDefault();
    t.CmdTimeout = 1000;
    t.KeepAliveTimeout = 0;
    proto::config::SetTimeoutConfig(t);
    env_ = std::make_unique<DeviceLinkEnv>();
    sub_ = env_->Subscribe();
  }
  // Simulated devices are destroyed before the environment they connect to, and the default
  // timeouts are restored so later tests in the process start from them.
  void TearDown() override {
    sims_.clear();
    env_.reset();
    proto::config::TimeoutConfig t;
    t.SetDefault();
    proto::config::SetTimeoutConfig(t);
  }

  // The sim is owned by sims_ through a unique_ptr, so the returned reference stays valid as more
  // sims are added, until TearDown.
  simdev::SimDevice& NewSim(uint32_t id, uint32_t type = 7) {
    simdev::Options options;
    options.id = id;
    options.type = type;
    options.tls = tls();
    sims_.push_back(std::make_unique<simdev::SimDevice>(options));
    return *sims_.back();
  }
  // The leading true with empty ID, address and mask lists lets any device in; without this call
  // the default filter refuses devices, as the pending-list test shows.
  void AllowAll() { env_->manager->SetAcceptFilter(AcceptFilter{true, {}, {}, {}}).IgnoreError(); }
  std::optional<DeviceInfo> Entry(uint32_t id) {
    for (const DeviceInfo& info : env_->manager->GetDeviceList()) {
      if (info.DeviceID == id) {
        return info;
      }
    }
    return std::nullopt;
  }
  Status Connected() const { return tls() ? Status::TLS_CONNECTED : Status::TCP_CONNECTED; }
  Status CannotConnect() const { return tls() ? Status::TLS_CANNOT_CONNECT : Status::TCP_CANNOT_CONNECT; }
  // Takes the next change reported for id on the fixture's subscription and keeps only its status;
  // nullopt when none arrives.
  std::optional<Status> NextStatus(uint32_t id) {
    auto change = DeviceLinkEnv::NextChange(*sub_, id);
    return change ? std::optional<Status>(change->Status) : std::nullopt;
  }

  std::unique_ptr<DeviceLinkEnv> env_;
  std::shared_ptr<StatusQueue> sub_;
  std::vector<std::unique_ptr<simdev::SimDevice>> sims_;
};

TEST_P(DeviceLinkTest, AllowedDeviceIsRecordedAndLeavesWhenItsConnectionEnds) {
  AllowAll();
  simdev::SimDevice& sim = NewSim(101, 29);
  ASSERT_TRUE(sim.Connect(env_->port(tls())).ok());
  EXPECT_EQ(NextStatus(101), Connected());
  std::optional<DeviceInfo> entry = Entry(101);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Type, 29u);
  EXPECT_EQ(entry->ConnectionMode, ConnectionMode::DEVICE_TO_SERVER);
  EXPECT_EQ(entry->IPAddr, "127.0.0.1");
  // Accepted devices are listed with port 0 and without automatic reconnection, unlike the dialled
  // entries in later tests.
  EXPECT_EQ(entry->Port, 0);
  EXPECT_EQ(entry->UseSSL, tls());
  EXPECT_FALSE(entry->AutoReconnect);
  EXPECT_TRUE(env_->manager->IsZ4(101));

  sim.Close();
  EXPECT_EQ(NextStatus(101), Status::DISCONNECTED);
  // A device-side close reports DISCONNECTED and removes the entry entirely, since it is not a
  // reconnection entry.
  EXPECT_TRUE(env_->AwaitEntry(101, std::nullopt));
}

TEST_P(DeviceLinkTest, RefusedDeviceIsClosedAndListedAsPending) {
  // Set a second earlier, so LastTryTime must be strictly later even on a coarse clock.
  absl::Time before = absl::Now() - absl::Seconds(1);
  simdev::SimDevice& sim = NewSim(102, 9);
  ASSERT_TRUE(sim.Connect(env_->port(tls())).ok());
  // No AllowAll here: the default filter refuses the device, which is reported as not allowed,
  // closed and kept as pending.
  EXPECT_EQ(NextStatus(102), tls() ? Status::TLS_NOT_ALLOWED : Status::TCP_NOT_ALLOWED);
  EXPECT_TRUE(sim.WaitClosed(5s));
  EXPECT_FALSE(Entry(102));
  auto pending = env_->manager->GetPendingList();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].DeviceID, 102u);
  EXPECT_EQ(pending[0].Type, 9u);
  EXPECT_EQ(pending[0].IPAddr, "127.0.0.1");
  EXPECT_GT(pending[0].LastTryTime, before);

  // Allowed by address, it comes back and leaves the pending list.
  env_->manager->SetAcceptFilter(AcceptFilter{false, {}, {"127.0.0.1"}, {}}).IgnoreError();
  simdev::SimDevice& again = NewSim(102, 9);
  ASSERT_TRUE(again.Connect(env_->port(tls())).ok());
  EXPECT_EQ(NextStatus(102), Connected());
  // The pending entry goes right after the status change is announced.
  EXPECT_TRUE(test_support::WaitFor([&] { return env_->manager->GetPendingList().empty(); }));
}

TEST_P(DeviceLinkTest, SilentSocketIsClosedWithoutRecord) {
  AllowAll();
  asio::io_context io;
  asio::ip::tcp::socket raw(io);
  // A plain socket that never sends anything, not even a TLS handshake in the TLS run.
  raw.connect({asio::ip::make_address("127.0.0.1"), env_->port(tls())});
  // The gateway gives up after timeout.cmd and closes the socket.
  std::array<char, 4096> buf;
  std::error_code ec;
  // The loop ends only when a read fails, which happens once the server closes the socket.
  while (!ec) {
    raw.read_some(asio::buffer(buf), ec);
  }
  EXPECT_TRUE(env_->manager->GetDeviceList().empty());
  // A failed TLS handshake closes the socket before the accept path
  // unregisters it.
  EXPECT_TRUE(test_support::WaitFor([&] { return env_->table.GetNumOfConn() == 0; }));
}

TEST_P(DeviceLinkTest, ReconnectionEntryIsConnectedOnceTheDeviceListens) {
  // A free port with no listener, so the first reconnection passes fail with CannotConnect.
  const uint16_t port = static_cast<uint16_t>(test_support::service::FreePort());
  ASSERT_TRUE(env_->manager->AddAsyncConnection({{103, "127.0.0.1", port, tls()}}).ok());
  EXPECT_EQ(NextStatus(103), CannotConnect());

  simdev::SimDevice& sim = NewSim(103);
  absl::StatusOr<uint16_t> listening = sim.Listen();
  ASSERT_TRUE(listening.ok());
  // The relay forwards the reserved port to the sim's own listening port, so a later pass reaches
  // the device at the address the entry names.
  Relay relay;
  ASSERT_TRUE(relay.Start(port, *listening).ok());
  EXPECT_EQ(NextStatus(103), Connected());  // one notification for all failed passes
  std::optional<DeviceInfo> entry = Entry(103);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->AutoReconnect);
  EXPECT_EQ(entry->Type, 0u);
  EXPECT_EQ(entry->Port, port);
  EXPECT_TRUE(env_->manager->GetConn(103).ok());

  // The device ends the connection: the entry stays, waiting for a pass.
  sim.Close();
  EXPECT_EQ(NextStatus(103), Status::DISCONNECTED);
  entry = Entry(103);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->AutoReconnect);
}

TEST_P(DeviceLinkTest, ReconnectionEntrySurvivesDisconnectAndTheEndOfItsConnection) {
  simdev::SimDevice& sim = NewSim(104);
  absl::StatusOr<uint16_t> port = sim.Listen();
  ASSERT_TRUE(port.ok());
  ASSERT_TRUE(env_->manager->AddAsyncConnection({{104, "127.0.0.1", *port, tls()}}).ok());
  EXPECT_EQ(NextStatus(104), Connected());

  // Disconnect closes the connection from the server side, but a reconnection entry stays listed.
  env_->manager->Disconnect({104});
  EXPECT_EQ(NextStatus(104), Status::DISCONNECTED);
  EXPECT_TRUE(sim.WaitClosed(5s));
  ASSERT_TRUE(Entry(104));
  // The device takes no second connection: the next passes cannot connect.
  EXPECT_EQ(NextStatus(104), CannotConnect());
  ASSERT_TRUE(Entry(104));

  ASSERT_TRUE(env_->manager->DeleteAsyncConnection({104}).ok());
  EXPECT_FALSE(Entry(104));
}

TEST_P(DeviceLinkTest, SlaveIsReachedThroughItsParentsConnection) {
  AllowAll();
  simdev::SimDevice& parent = NewSim(105);
  ASSERT_TRUE(parent.Connect(env_->port(tls())).ok());
  EXPECT_EQ(NextStatus(105), Connected());
  // Adds slave IDs under parent 105; GetConn for slave 1052 then yields the very connection of
  // 105.
  env_->manager->AddSlave({{105, {1051}, {1052}}});
  absl::StatusOr<proto::device::Conn> conn = env_->manager->GetConn(1052);
  ASSERT_TRUE(conn.ok());
  EXPECT_EQ(*conn, *env_->manager->GetConn(105));

  // A command for the slave travels on the parent's connection with the slave's ID.
  absl::Status sent = proto::socket::io::Await<absl::Status>(
      [&](std::function<void(absl::Status)> done) { env_->conn_cmd.SendKeepAlive(*conn, 1052, done); });
  ASSERT_TRUE(sent.ok()) << sent;
  simdev::Received got;
  EXPECT_TRUE(parent.ExpectCommand(proto::packet::Command::KX_CMD_KEEP_ALIVE, 5s, &got));
  EXPECT_EQ(got.header.DeviceID, 1052u);
}

TEST_P(DeviceLinkTest, DialledDeviceStatingAnotherIDIsClosed) {
  simdev::SimDevice& sim = NewSim(177);
  absl::StatusOr<uint16_t> port = sim.Listen();
  ASSERT_TRUE(port.ok());
  // The sim answers as 177 while the entry expects 170; the ID mismatch makes the pass report
  // CannotConnect for 170 and close the socket, and nothing is recorded under 177.
  ASSERT_TRUE(env_->manager->AddAsyncConnection({{170, "127.0.0.1", *port, tls()}}).ok());
  EXPECT_EQ(NextStatus(170), CannotConnect());
  EXPECT_TRUE(sim.WaitClosed(5s));
  EXPECT_FALSE(env_->manager->GetConn(177).ok());
  EXPECT_FALSE(Entry(177));
}

TEST_P(DeviceLinkTest, ConnectDialsOnceAndRecordsTheStatedID) {
  simdev::SimDevice& sim = NewSim(106, 30);
  absl::StatusOr<uint16_t> port = sim.Listen();
  ASSERT_TRUE(port.ok());
  // Connect names no expected ID; it returns the ID the device states and records a
  // server-to-device entry with the device's type.
  absl::StatusOr<uint32_t> id = env_->manager->Connect({"127.0.0.1", *port, tls()});
  ASSERT_TRUE(id.ok()) << id.status();
  EXPECT_EQ(*id, 106u);
  std::optional<DeviceInfo> entry = Entry(106);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Status, Connected());
  EXPECT_EQ(entry->ConnectionMode, ConnectionMode::SERVER_TO_DEVICE);
  EXPECT_EQ(entry->Type, 30u);

  // A free port refuses the dial; the error keeps the connector's prefix.
  const uint16_t closed = static_cast<uint16_t>(test_support::service::FreePort());
  absl::StatusOr<uint32_t> refused = env_->manager->Connect({"127.0.0.1", closed, tls()});
  EXPECT_TRUE(absl::StartsWith(refused.status().message(), "Cannot connect to the device: "))
      << refused.status();
  // The .invalid top-level domain is reserved and never resolves, so the call fails at resolution,
  // before any dial.
  absl::StatusOr<uint32_t> unresolved = env_->manager->Connect({"no such host.invalid", 1, tls()});
  EXPECT_TRUE(absl::StartsWith(unresolved.status().message(), "Cannot resolve the device address: "))
      << unresolved.status();
}

// Every device comes back on a new connection before its old one is found
// dead, then all old connections end at once. Each device ends connected
// exactly once: the end of an old connection does not disconnect it.
TEST_P(DeviceLinkTest, ReconnectStormEndsWithEachDeviceConnectedOnce) {
  AllowAll();
  constexpr uint32_t kDevices = 40;
  // type_is tells old from new connections: the first wave states type 2, and the second, with the
  // same IDs, states type 7. It also requires the entry to be connected.
  auto type_is = [&](uint32_t id, uint32_t type) {
    std::optional<DeviceInfo> entry = Entry(id);
    return entry && entry->Type == type && entry->Status == Connected();
  };
  // Each wait allows up to 20 s for the 40 connections of a wave.
  auto await = [&](const std::function<bool()>& done) { return test_support::WaitFor(done, 20s); };
  std::vector<std::unique_ptr<simdev::SimDevice>> first;
  for (uint32_t i = 0; i < kDevices; ++i) {
    simdev::Options options;
    options.id = 2000 + i;
    options.type = 2;
    options.tls = tls();
    first.push_back(std::make_unique<simdev::SimDevice>(options));
    ASSERT_TRUE(first.back()->Connect(env_->port(tls())).ok());
  }
  ASSERT_TRUE(await([&] {
    for (uint32_t i = 0; i < kDevices; ++i) {
      if (!type_is(2000 + i, 2)) return false;
    }
    return true;
  }));
  for (uint32_t i = 0; i < kDevices; ++i) {
    ASSERT_TRUE(NewSim(2000 + i, 7).Connect(env_->port(tls())).ok());
  }
  ASSERT_TRUE(await([&] {
    for (uint32_t i = 0; i < kDevices; ++i) {
      if (!type_is(2000 + i, 7)) return false;
    }
    return true;
  }));
  // Only now do the old connections end; their ends must not disconnect devices whose newer
  // connections have replaced them.
  for (auto& sim : first) {
    sim->Close();
  }
  // Every old connection gone, then every event before a marker handled.
  ASSERT_TRUE(await([&] {
    // Waits until the table holds exactly one connection per device and loop.running() reports the
    // same number.
    return env_->loop.running() == static_cast<int>(kDevices) &&
           env_->table.GetNumOfConn() == static_cast<int>(kDevices);
  }));
  // Device 9999 acts as a marker: waiting for its DISCONNECTED change on the subscription means
  // the events offered before it have been handled.
  ASSERT_TRUE(env_->manager->OfferConnectionEvent({9999, proto::device::ConnectionEventType::DISCONNECTED}));
  ASSERT_TRUE(DeviceLinkEnv::NextChange(*sub_, 9999, 20s));

  // The table is expected to list forty IDs in ascending order, each device on its newer type-7
  // connection.
  std::vector<uint32_t> ids = env_->table.GetDeviceIDList();
  ASSERT_EQ(ids.size(), kDevices);
  for (uint32_t i = 0; i < kDevices; ++i) {
    EXPECT_EQ(ids[i], 2000 + i);
    EXPECT_TRUE(type_is(2000 + i, 7)) << 2000 + i;
  }
  EXPECT_EQ(env_->manager->GetDeviceList().size(), kDevices);
}

// The name generator labels the two instances TLS and TCP after the parameter.
INSTANTIATE_TEST_SUITE_P(Links, DeviceLinkTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "TCP"; });

}  // namespace device_link_test
}  // namespace devmgrtest
