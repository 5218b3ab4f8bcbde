#include "proto/device/default_device_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "proto/socket/connection/connection.h"
#include "support/service/certs.h"
#include "support/wait/wait_for.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::device {
namespace device_manager_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A connection table that knows which device IDs have a connection.
class FakeTable : public ConnTable {
 public:
  absl::StatusOr<Conn> GetConn(uint32_t id) override {
    absl::MutexLock lock(&mu_);
    auto it = conns_.find(id);
    if (it == conns_.end()) {
      return absl::NotFoundError("Cannot get connection");
    }
    return it->second;
  }
  bool HasConn(uint32_t id) override {
    absl::MutexLock lock(&mu_);
    return conns_.contains(id);
  }
  std::optional<Conn> FindConn(uint32_t id) override {
    absl::MutexLock lock(&mu_);
    auto it = conns_.find(id);
    return it == conns_.end() ? std::nullopt : std::optional<Conn>(it->second);
  }
  bool IsRegistered(const Conn& conn) override {
    absl::MutexLock lock(&mu_);
    return std::any_of(conns_.begin(), conns_.end(), [&](const auto& item) { return item.second == conn; });
  }
  void Delete(const Conn& conn) override {
    absl::MutexLock lock(&mu_);
    deleted_.push_back(conn);
    std::erase_if(conns_, [&](const auto& item) { return item.second == conn; });
  }
  void DeleteByID(uint32_t id) override {
    absl::MutexLock lock(&mu_);
    deleted_ids_.push_back(id);
    conns_.erase(id);
  }
  void DeleteAll() override {
    absl::MutexLock lock(&mu_);
    conns_.clear();
  }
  absl::StatusOr<std::pair<SystemInfo, KXHandshake>> GetInfo(uint32_t id) override {
    return absl::NotFoundError("Cannot find info");
  }
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> GetZ4(
      const std::vector<uint32_t>& ids) override {
    return {{}, ids};
  }
  void SetConnectionListener(std::shared_ptr<ConnectionEventQueue> queue) override {
    absl::MutexLock lock(&mu_);
    listener_ = std::move(queue);
  }
  std::shared_ptr<ConnectionEventQueue> listener() {
    absl::MutexLock lock(&mu_);
    return listener_;
  }
  Conn Add(uint32_t id) {
    absl::StatusOr<Conn> conn =
        socket::connection::Connection::Create(asio::ip::tcp::socket(io_), nullptr, 0);
    absl::MutexLock lock(&mu_);
    conns_[id] = *conn;
    return *conn;
  }
  std::vector<uint32_t> deleted_ids() {
    absl::MutexLock lock(&mu_);
    return deleted_ids_;
  }
  std::vector<Conn> deleted() {
    absl::MutexLock lock(&mu_);
    return deleted_;
  }

 private:
  // First, so that it outlives the connections below: their timers, sockets
  // and strands unregister from it when they are destroyed.
  asio::io_context io_;
  absl::Mutex mu_;
  std::map<uint32_t, Conn> conns_ ABSL_GUARDED_BY(mu_);
  std::vector<uint32_t> deleted_ids_ ABSL_GUARDED_BY(mu_);
  std::vector<Conn> deleted_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<ConnectionEventQueue> listener_ ABSL_GUARDED_BY(mu_);
};

// A connector whose answer per address is set by the test; a dial may be
// held until the test releases it.
class FakeConnector : public ConnectHandler {
 public:
  explicit FakeConnector(FakeTable& table) : table_(table) {}
  absl::StatusOr<DialResult> Connect(const std::string& address,
                                     std::optional<uint32_t> expected) override {
    return Dial(address, expected);
  }
  absl::StatusOr<DialResult> ConnectSSL(const std::string& address,
                                        std::optional<uint32_t> expected) override {
    return Dial(address, expected);
  }
  void SetDevice(const std::string& address, uint32_t id) {
    absl::MutexLock lock(&mu_);
    devices_[address] = id;
  }
  void Hold() {
    absl::MutexLock lock(&mu_);
    held_ = true;
  }
  void Release() {
    absl::MutexLock lock(&mu_);
    held_ = false;
  }
  // The next successful dial's connection ends before the dial returns.
  void EndNextConnection() {
    absl::MutexLock lock(&mu_);
    end_next_ = true;
  }
  // Runs after each successful dial has identified its connection, as the
  // connector announces it (on the dialling thread).
  void OnIdentified(std::function<void(uint32_t)> fn) {
    absl::MutexLock lock(&mu_);
    on_identified_ = std::move(fn);
  }
  int dials() {
    absl::MutexLock lock(&mu_);
    return dials_;
  }
  void AwaitDials(int n) {
    absl::MutexLock lock(&mu_);
    auto done = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return dials_ >= n; };
    mu_.AwaitWithTimeout(absl::Condition(&done), absl::Seconds(10));
  }

 private:
  absl::StatusOr<DialResult> Dial(const std::string& address, std::optional<uint32_t> expected) {
    uint32_t id;
    bool end = false;
    {
      absl::MutexLock lock(&mu_);
      ++dials_;
      auto released = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return !held_; };
      mu_.Await(absl::Condition(&released));
      auto it = devices_.find(address);
      if (it == devices_.end()) {
        return absl::UnavailableError("Cannot connect to the device: refused");
      }
      id = it->second;
      end = std::exchange(end_next_, false);
    }
    if (expected && *expected != id) {
      return absl::UnavailableError("Cannot handshake the direct connection: another ID");
    }
    Conn conn = table_.Add(id);
    if (end) {
      table_.Delete(conn);
    }
    std::function<void(uint32_t)> identified;
    {
      absl::MutexLock lock(&mu_);
      identified = on_identified_;
    }
    if (identified) {
      identified(id);
    }
    return DialResult{{id, 7}, conn};
  }

  FakeTable& table_;
  absl::Mutex mu_;
  std::map<std::string, uint32_t> devices_ ABSL_GUARDED_BY(mu_);
  bool held_ ABSL_GUARDED_BY(mu_) = false;
  bool end_next_ ABSL_GUARDED_BY(mu_) = false;
  std::function<void(uint32_t)> on_identified_ ABSL_GUARDED_BY(mu_);
  int dials_ ABSL_GUARDED_BY(mu_) = 0;
};

class DeviceManagerTest : public ::testing::Test {
 protected:
  DeviceInfo Accepted(uint32_t id, Status status = Status::TCP_CONNECTED) {
    DeviceInfo info;
    info.DeviceID = id;
    info.ConnectionMode = ConnectionMode::DEVICE_TO_SERVER;
    info.IPAddr = "127.0.0.1";
    info.Status = status;
    return info;
  }
  // Every change queued for `queue` so far.
  static std::vector<std::pair<uint32_t, Status>> Drain(StatusQueue& queue) {
    std::vector<std::pair<uint32_t, Status>> out;
    while (auto change = queue.TryReceive()) {
      out.emplace_back(change->DeviceID, change->Status);
    }
    return out;
  }
  static std::optional<StatusChange> Next(StatusQueue& queue) {
    return queue.ReceiveFor(std::chrono::seconds(10)).second;
  }
  // Waits until the connection-event task has handled every event offered
  // so far (a marker device's end comes back as a change), and returns the
  // changes of other devices seen meanwhile on sub_, in order.
  std::vector<std::pair<uint32_t, Status>> Settle() {
    constexpr uint32_t kMarker = 999999;
    EXPECT_TRUE(mgr_->AddDevice(Accepted(kMarker)).ok());
    EXPECT_TRUE(mgr_->OfferConnectionEvent({kMarker, ConnectionEventType::DISCONNECTED}));
    std::vector<std::pair<uint32_t, Status>> seen;
    while (std::optional<StatusChange> change = Next(*sub_)) {
      if (change->DeviceID != kMarker) {
        seen.emplace_back(change->DeviceID, change->Status);
      } else if (change->Status == Status::DISCONNECTED) {
        return seen;
      }
    }
    ADD_FAILURE() << "the connection-event task did not reach the marker";
    return seen;
  }
  static std::vector<Status> Of(uint32_t id, const std::vector<std::pair<uint32_t, Status>>& changes) {
    std::vector<Status> out;
    for (const auto& [device, status] : changes) {
      if (device == id) {
        out.push_back(status);
      }
    }
    return out;
  }
  std::optional<DeviceInfo> Entry(uint32_t id) {
    for (const DeviceInfo& info : mgr_->GetDeviceList()) {
      if (info.DeviceID == id) {
        return info;
      }
    }
    return std::nullopt;
  }

  FakeTable table_;
  FakeConnector connector_{table_};
  std::unique_ptr<DefaultDeviceManager> mgr_ = std::make_unique<DefaultDeviceManager>(
      table_, connector_,
      DefaultDeviceManager::Options{.reconnect_interval_ms = [] { return int64_t{3600000}; }});
  std::shared_ptr<StatusQueue> sub_ = *mgr_->Subscribe(100);
};

TEST_F(DeviceManagerTest, AddDeviceNotifiesOnlyNewOrChangedStatusAndLeavesPending) {
  mgr_->AddPending(1, 7, "127.0.0.1");
  ASSERT_TRUE(mgr_->AddDevice(Accepted(1)).ok());
  ASSERT_TRUE(mgr_->AddDevice(Accepted(1)).ok());
  ASSERT_TRUE(mgr_->AddDevice(Accepted(1, Status::TLS_CONNECTED)).ok());
  EXPECT_THAT(Drain(*sub_), ElementsAre(std::pair(1u, Status::TCP_CONNECTED),
                                        std::pair(1u, Status::TLS_CONNECTED)));
  EXPECT_THAT(mgr_->GetPendingList(), IsEmpty());
}

TEST_F(DeviceManagerTest, StatusZeroRemovesOnlyPlainEntries) {
  ASSERT_TRUE(mgr_->AddDevice(Accepted(1)).ok());
  ASSERT_TRUE(mgr_->AddAsyncConnection({{2, "127.0.0.1", 9, false}}).ok());
  ASSERT_TRUE(mgr_->SetDeviceStatus(2, Status::TCP_CONNECTED).ok());
  ASSERT_TRUE(mgr_->SetDeviceStatus(1, Status::DISCONNECTED).ok());
  ASSERT_TRUE(mgr_->SetDeviceStatus(2, Status::DISCONNECTED).ok());
  EXPECT_FALSE(Entry(1));
  ASSERT_TRUE(Entry(2));
  EXPECT_EQ(Entry(2)->Status, Status::DISCONNECTED);

  absl::Status unknown = mgr_->SetDeviceStatus(3, Status::TCP_CONNECTED);
  EXPECT_EQ(unknown.message(), "Cannot set status to TCP_CONNECTED");
  EXPECT_EQ(mgr_->SetDeviceStatus(3, Status::DISCONNECTED).message(),
            "Cannot set status to DISCONNECTED");
  EXPECT_THAT(Drain(*sub_), ElementsAre(std::pair(1u, Status::TCP_CONNECTED),
                                        std::pair(2u, Status::TCP_CONNECTED),
                                        std::pair(1u, Status::DISCONNECTED),
                                        std::pair(2u, Status::DISCONNECTED),
                                        std::pair(3u, Status::DISCONNECTED)));
}

TEST_F(DeviceManagerTest, DisconnectKeepsReconnectionEntries) {
  ASSERT_TRUE(mgr_->AddDevice(Accepted(1)).ok());
  ASSERT_TRUE(mgr_->AddAsyncConnection({{2, "127.0.0.1", 9, false}}).ok());
  mgr_->Disconnect({1, 2, 3});
  EXPECT_THAT(table_.deleted_ids(), ElementsAre(1, 2));  // 3 is unlisted: nothing closed
  EXPECT_FALSE(Entry(1));
  EXPECT_TRUE(Entry(2));

  ASSERT_TRUE(mgr_->AddDevice(Accepted(4)).ok());
  mgr_->DisconnectAll();
  ASSERT_EQ(mgr_->GetDeviceList().size(), 1u);
  EXPECT_EQ(mgr_->GetDeviceList()[0].DeviceID, 2u);
}

TEST_F(DeviceManagerTest, SlaveResolvesToParentConnection) {
  Conn parent = table_.Add(10);
  mgr_->AddSlave({{10, {11}, {12}}, {20, {21}, {}}});
  EXPECT_EQ(*mgr_->GetConn(12), parent);
  EXPECT_EQ(*mgr_->GetParentID(11), 10u);
  EXPECT_FALSE(mgr_->GetParentID(99));
  EXPECT_EQ(mgr_->GetConn(21).status().message(), "Cannot get connection");  // parent 20 absent

  auto [conns, missing] = mgr_->GetConns({11, 11, 12, 99});
  EXPECT_EQ(conns.size(), 2u);
  EXPECT_THAT(missing, ElementsAre(99));
  EXPECT_THAT(mgr_->GetSlave({20, 30}), ::testing::SizeIs(1));
}

// Lists may name any number of devices that are not there: their failures
// are logged in bounded form, the first IDs each on a line.
TEST_F(DeviceManagerTest, LongListsOfAbsentDevicesLogABoundedAmount) {
  Conn parent = table_.Add(10);
  mgr_->AddSlave({{10, {11}, {}}});
  std::vector<uint32_t> ids = {10, 11};
  for (uint32_t id = 100; id < 100100; ++id) {
    ids.push_back(id);
  }
  util::log::SetLogLevel(util::log::kInfo);
  test_support::service::LogCapture capture;
  auto [conns, missing] = mgr_->GetConns(ids);
  EXPECT_EQ(conns.size(), 2u);
  EXPECT_EQ(missing.size(), 100000u);
  mgr_->Disconnect(missing);
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_NE(lines[0].find("[devID:100] Cannot get connection"), std::string::npos) << lines[0];
  EXPECT_NE(lines[10].find("Cannot get connection: 99990 more devices"), std::string::npos) << lines[10];
  EXPECT_NE(lines[11].find("[devID:100] Cannot disconnect unregistered device"), std::string::npos) << lines[11];
  EXPECT_NE(lines[21].find("Cannot disconnect unregistered device: 99990 more devices"), std::string::npos)
      << lines[21];
}

TEST_F(DeviceManagerTest, AcceptFilterDecisions) {
  struct Case {
    bool allow_all;
    std::vector<uint32_t> ids;
    std::vector<std::string> addrs;
    std::vector<std::string> masks;
    uint32_t id;
    std::string address;
    bool allowed;
  };
  std::vector<Case> cases = {
      {false, {}, {}, {}, 1, "127.0.0.1", false},
      {true, {}, {}, {}, 1, "127.0.0.1", true},
      {false, {5, 1}, {}, {}, 1, "10.0.0.1", true},
      {false, {}, {"127.0.0.1"}, {}, 9, "127.0.0.1", true},
      {false, {}, {"127.0.0.1:51212"}, {}, 9, "127.0.0.1", false},
      {false, {}, {"127.0.0.0"}, {"255.0.0.0"}, 9, "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    AcceptFilter filter{c.allow_all, c.ids, c.addrs, c.masks};
    ASSERT_TRUE(mgr_->SetAcceptFilter(filter).ok());
    EXPECT_EQ(mgr_->IsAllowed(c.id, c.address), c.allowed) << util::fmt::PlusV(filter);
  }
}

TEST_F(DeviceManagerTest, PendingEntryIsReplacedByLaterTry) {
  mgr_->AddPending(1, 7, "10.0.0.1");
  absl::Time first = mgr_->GetPendingList()[0].LastTryTime;
  absl::SleepFor(absl::Milliseconds(2));
  mgr_->AddPending(1, 8, "10.0.0.2");
  auto list = mgr_->GetPendingList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].IPAddr, "10.0.0.2");
  EXPECT_GT(list[0].LastTryTime, first);
}

TEST_F(DeviceManagerTest, SubscriberQueues) {
  EXPECT_EQ(mgr_->Subscribe(-1).status().code(), absl::StatusCode::kInvalidArgument);
  auto small = *mgr_->Subscribe(1);
  auto zero = *mgr_->Subscribe(0);
  auto huge = *mgr_->Subscribe(int64_t{1} << 40);  // never allocated up front
  for (uint32_t id = 1; id <= 3; ++id) {
    mgr_->NotifyChange({id, Status::TCP_CONNECTED, absl::Now()});
  }
  EXPECT_THAT(Drain(*small), ElementsAre(std::pair(1u, Status::TCP_CONNECTED)));
  EXPECT_THAT(Drain(*zero), IsEmpty());
  EXPECT_EQ(huge->Size(), 3u);

  // A capacity-0 queue takes a change while its reader waits.
  std::optional<StatusChange> got;
  zero->AsyncReceive([&](std::optional<StatusChange> c) { got = c; });
  mgr_->NotifyChange({9, Status::DISCONNECTED, absl::Now()});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->DeviceID, 9u);

  size_t before = mgr_->NumSubscribers();
  mgr_->Unsubscribe(huge);
  EXPECT_EQ(mgr_->NumSubscribers(), before - 1);
  EXPECT_TRUE(huge->IsClosed());
}

TEST_F(DeviceManagerTest, EndOfOlderConnectionKeepsDeviceConnected) {
  ASSERT_TRUE(mgr_->AddDevice(Accepted(1)).ok());
  table_.Add(1);  // the newer connection is registered
  mgr_->StartConnEventTask();
  ASSERT_TRUE(mgr_->OfferConnectionEvent({1, ConnectionEventType::DISCONNECTED}));
  mgr_->OfferConnectionEvent({2, ConnectionEventType::DISCONNECTED});  // a marker
  Drain(*sub_);
  auto change = Next(*sub_);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->DeviceID, 2u);
  ASSERT_TRUE(Entry(1));
  EXPECT_EQ(Entry(1)->Status, Status::TCP_CONNECTED);
}

// The device server starts the event task as it starts accepting: a device
// may come and go before the task's thread first runs.
TEST_F(DeviceManagerTest, EventTaskListensFromItsStart) {
  ASSERT_TRUE(mgr_->AddDevice(Accepted(1)).ok());
  Drain(*sub_);
  mgr_->StartConnEventTask();
  std::shared_ptr<ConnectionEventQueue> listener = table_.listener();
  ASSERT_TRUE(listener);
  ASSERT_TRUE(listener->TrySend({1, ConnectionEventType::DISCONNECTED}));
  auto change = Next(*sub_);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->DeviceID, 1u);
  EXPECT_EQ(change->Status, Status::DISCONNECTED);
  EXPECT_FALSE(Entry(1));
}

// More devices end at once than the event queue holds (the task is not yet
// taking events, as when it falls behind a mass disconnect): every device's
// end is applied all the same, none stays listed as connected, and every
// subscriber learns status 0 once per device.
TEST_F(DeviceManagerTest, MassDisconnectBeyondTheEventQueueLeavesNoDeviceListed) {
  const uint32_t kDevices = static_cast<uint32_t>(DefaultDeviceManager::kConnEventQueueSize) * 2 + 100;
  std::shared_ptr<StatusQueue> all = *mgr_->Subscribe(2 * kDevices);
  for (uint32_t id = 1; id <= kDevices; ++id) {
    ASSERT_TRUE(mgr_->AddDevice(Accepted(id)).ok());
  }
  Drain(*all);
  for (uint32_t id = 1; id <= kDevices; ++id) {
    ASSERT_TRUE(mgr_->OfferConnectionEvent({id, ConnectionEventType::DISCONNECTED})) << id;
  }
  mgr_->StartConnEventTask();
  std::map<uint32_t, int> ends;
  for (uint32_t got = 0; got < kDevices; ++got) {
    std::optional<StatusChange> change = Next(*all);
    ASSERT_TRUE(change.has_value()) << got << " of " << kDevices << " ends seen";
    EXPECT_EQ(change->Status, Status::DISCONNECTED);
    ++ends[change->DeviceID];
  }
  EXPECT_EQ(ends.size(), kDevices);
  EXPECT_TRUE(std::all_of(ends.begin(), ends.end(), [](const auto& e) { return e.second == 1; }));
  EXPECT_THAT(mgr_->GetDeviceList(), IsEmpty());
}

TEST_F(DeviceManagerTest, ConnectionEventQueueIsBounded) {
  for (size_t i = 0; i < DefaultDeviceManager::kConnEventQueueSize; ++i) {
    ASSERT_TRUE(mgr_->OfferConnectionEvent({1, ConnectionEventType::TCP_CONNECTED}));
  }
  EXPECT_FALSE(mgr_->OfferConnectionEvent({1, ConnectionEventType::TCP_CONNECTED}));
}

TEST_F(DeviceManagerTest, PassSkipsEntryWhoseDialIsRunning) {
  connector_.Hold();
  mgr_->StartReconnectTask();
  ASSERT_TRUE(mgr_->AddAsyncConnection({{5, "127.0.0.1", 9, false}}).ok());
  connector_.AwaitDials(1);
  ASSERT_TRUE(mgr_->AddAsyncConnection({}).ok());  // a second pass while the dial waits
  absl::SleepFor(absl::Milliseconds(50));
  EXPECT_EQ(connector_.dials(), 1);
  connector_.SetDevice("127.0.0.1:9", 5);
  connector_.Release();
  auto change = Next(*sub_);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->Status, Status::TCP_CONNECTED);
}

TEST_F(DeviceManagerTest, IntervalOfZeroDoesNotRedialWithoutPause) {
  mgr_ = std::make_unique<DefaultDeviceManager>(
      table_, connector_, DefaultDeviceManager::Options{.reconnect_interval_ms = [] { return int64_t{0}; }});
  mgr_->StartReconnectTask();
  ASSERT_TRUE(mgr_->AddAsyncConnection({{5, "127.0.0.1", 9, false}}).ok());
  connector_.AwaitDials(1);
  absl::SleepFor(absl::Milliseconds(100));
  EXPECT_EQ(connector_.dials(), 1);  // the next pass waits the default 30 s
}

TEST_F(DeviceManagerTest, DialOfAnotherDeviceIsCannotConnect) {
  connector_.SetDevice("127.0.0.1:9", 6);  // answers with ID 6
  mgr_->StartReconnectTask();
  ASSERT_TRUE(mgr_->AddAsyncConnection({{5, "127.0.0.1", 9, true}}).ok());
  auto change = Next(*sub_);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->DeviceID, 5u);
  EXPECT_EQ(change->Status, Status::TLS_CANNOT_CONNECT);
  EXPECT_FALSE(table_.GetConn(6).ok());
}

TEST_F(DeviceManagerTest, DialFinishingAfterDeleteClosesItsConnection) {
  connector_.SetDevice("127.0.0.1:9", 5);
  connector_.Hold();
  mgr_->StartReconnectTask();
  ASSERT_TRUE(mgr_->AddAsyncConnection({{5, "127.0.0.1", 9, false}}).ok());
  connector_.AwaitDials(1);
  ASSERT_TRUE(mgr_->DeleteAsyncConnection({5}).ok());
  connector_.Release();
  mgr_.reset();  // waits for the dial thread
  EXPECT_THAT(table_.deleted(), ::testing::SizeIs(1));
  EXPECT_FALSE(table_.GetConn(5).ok());
}

// The connection of a dial can end (or be closed by Disconnect) before the
// dial task records it; the entry must not show a connection it no longer
// has, or no later pass would dial it again.
TEST_F(DeviceManagerTest, DialWhoseConnectionEndedMeanwhileIsDialledAgain) {
  connector_.SetDevice("127.0.0.1:9", 5);
  connector_.EndNextConnection();
  mgr_->StartReconnectTask();
  ASSERT_TRUE(mgr_->AddAsyncConnection({{5, "127.0.0.1", 9, false}}).ok());
  // Passes on demand until one dials again (while the first dial thread still
  // runs, a pass skips the entry).
  ASSERT_TRUE(test_support::WaitFor([&] {
    mgr_->AddAsyncConnection({}).IgnoreError();
    return connector_.dials() >= 2;
  }));
  auto change = Next(*sub_);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->Status, Status::TCP_CONNECTED);  // from the second dial only
  EXPECT_TRUE(table_.GetConn(5).ok());
}

TEST_F(DeviceManagerTest, ConnectRecordsDialledOnceEntry) {
  connector_.SetDevice("10.1.1.1:51211", 42);
  mgr_->AddPending(42, 7, "10.1.1.1");
  ASSERT_TRUE(mgr_->AddAsyncConnection({{42, "10.1.1.1", 51211, false}}).ok());
  absl::StatusOr<uint32_t> id = mgr_->Connect({"10.1.1.1", 51211, true});
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, 42u);
  ASSERT_TRUE(Entry(42));
  EXPECT_FALSE(Entry(42)->AutoReconnect);
  EXPECT_EQ(Entry(42)->Status, Status::TLS_CONNECTED);
  EXPECT_EQ(Entry(42)->Type, 7u);
  EXPECT_THAT(mgr_->GetPendingList(), IsEmpty());
  EXPECT_EQ(mgr_->Connect({"10.9.9.9", 1, false}).status().message(),
            "Cannot connect to the device: refused");
}

// The dial-once path: the connector announces the connection before
// Connect records the device. The event task may handle that announcement
// first; it must neither log an error nor report a second status.
TEST_F(DeviceManagerTest, ConnectedEventHandledBeforeTheRecordChangesNothing) {
  mgr_->StartConnEventTask();
  util::log::SetLogLevel(util::log::kInfo);
  test_support::service::LogCapture capture;
  connector_.SetDevice("127.0.0.1:9", 5);
  connector_.OnIdentified([&](uint32_t id) {
    ASSERT_TRUE(mgr_->OfferConnectionEvent({id, ConnectionEventType::TLS_CONNECTED}));
    EXPECT_THAT(Settle(), IsEmpty());  // handled, the device not yet recorded
  });
  ASSERT_TRUE(mgr_->Connect({"127.0.0.1", 9, true}).ok());
  EXPECT_THAT(Settle(), ElementsAre(std::pair(5u, Status::TLS_CONNECTED)));
  ASSERT_TRUE(Entry(5));
  EXPECT_EQ(Entry(5)->Status, Status::TLS_CONNECTED);
  for (const std::string& line : capture.Lines()) {
    EXPECT_EQ(line.find("[ERRO]"), std::string::npos) << line;
  }
}

// A connection that AddAsyncConnection closed may still have its
// announcement queued: applied to the new reconnection entry, it would show
// the device connected (and the reconnection pass would skip it) until its
// end arrived. Nothing is reported after the removal.
TEST_F(DeviceManagerTest, ReplacedConnectionReportsNothingAfterItsRemoval) {
  mgr_->StartConnEventTask();
  Conn conn = table_.Add(1);
  ASSERT_TRUE(mgr_->AddConnectedDevice(Accepted(1), conn));
  ASSERT_TRUE(mgr_->AddAsyncConnection({{1, "127.0.0.1", 9, false}}).ok());
  EXPECT_THAT(table_.deleted_ids(), ElementsAre(1));
  // The removed connection's announcement, late, then its end.
  ASSERT_TRUE(mgr_->OfferConnectionEvent({1, ConnectionEventType::TCP_CONNECTED}));
  ASSERT_TRUE(mgr_->OfferConnectionEvent({1, ConnectionEventType::DISCONNECTED}));
  EXPECT_THAT(Settle(), ElementsAre(std::pair(1u, Status::TCP_CONNECTED)));  // the record's own
  ASSERT_TRUE(Entry(1));
  EXPECT_EQ(Entry(1)->Status, Status::DISCONNECTED);
  EXPECT_TRUE(Entry(1)->AutoReconnect);
}

// The connection may end on either side of its record: before, nothing is
// recorded (its end has been announced already); after, its end removes the
// entry. Either way no connected entry outlives it.
TEST_F(DeviceManagerTest, AConnectionEndingAroundItsRecordLeavesNoEntry) {
  mgr_->StartConnEventTask();
  Conn before = table_.Add(1);
  table_.Delete(before);
  ASSERT_TRUE(mgr_->OfferConnectionEvent({1, ConnectionEventType::DISCONNECTED}));  // as the table announces it
  EXPECT_FALSE(mgr_->AddConnectedDevice(Accepted(1), before));

  Conn after = table_.Add(2);
  EXPECT_TRUE(mgr_->AddConnectedDevice(Accepted(2), after));
  table_.Delete(after);
  ASSERT_TRUE(mgr_->OfferConnectionEvent({2, ConnectionEventType::DISCONNECTED}));

  const auto changes = Settle();
  EXPECT_THAT(Of(1, changes), ElementsAre(Status::DISCONNECTED));
  EXPECT_THAT(Of(2, changes), ElementsAre(Status::TCP_CONNECTED, Status::DISCONNECTED));
  EXPECT_FALSE(Entry(1));
  EXPECT_FALSE(Entry(2));
}

TEST_F(DeviceManagerTest, ConnectWhoseConnectionEndedBeforeItsRecordFails) {
  connector_.SetDevice("127.0.0.1:9", 5);
  connector_.EndNextConnection();
  absl::StatusOr<uint32_t> id = mgr_->Connect({"127.0.0.1", 9, false});
  EXPECT_EQ(id.status().message(), "Cannot connect to the device: the connection ended before the device was recorded");
  EXPECT_FALSE(Entry(5));
  EXPECT_THAT(Drain(*sub_), IsEmpty());
}

// A subscriber that stops reading loses every change: a few lines that
// count them, per subscriber, instead of one line per change.
TEST_F(DeviceManagerTest, LostChangesAreWarnedInAFewCountedLinesPerSubscriber) {
  mgr_->Unsubscribe(sub_);
  util::log::SetLogLevel(util::log::kInfo);
  test_support::service::LogCapture capture;
  auto lines = [&] {
    std::vector<std::string> out;
    for (const std::string& line : capture.Lines()) {
      if (line.find("Cannot notify change: ") != std::string::npos) {
        out.push_back(line);
      }
    }
    return out;
  };
  auto stalled = *mgr_->Subscribe(1);
  auto unread = *mgr_->Subscribe(0);
  auto reader = *mgr_->Subscribe(1 << 20);
  constexpr int kChanges = 20000;
  const auto start = std::chrono::steady_clock::now();
  mgr_->NotifyChange({1, Status::TCP_CONNECTED, absl::Now()});  // `unread` loses it
  mgr_->NotifyChange({2, Status::TCP_CONNECTED, absl::Now()});  // both lose it
  // Each subscriber's first loss is logged at once (a third line only if a
  // second passed between the two changes).
  ASSERT_GE(lines().size(), 2u);
  EXPECT_NE(lines()[0].find("[devID:1] Cannot notify change: {1 TCP_CONNECTED "), std::string::npos) << lines()[0];
  EXPECT_NE(lines()[1].find("[devID:2] Cannot notify change: {2 TCP_CONNECTED "), std::string::npos) << lines()[1];
  for (int i = 2; i < kChanges; ++i) {
    mgr_->NotifyChange({static_cast<uint32_t>(i % 100 + 1), Status::DISCONNECTED, absl::Now()});
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(reader->Size(), static_cast<size_t>(kChanges));
  // What was not yet reported is reported as each goes.
  mgr_->Unsubscribe(stalled);
  mgr_->Unsubscribe(unread);
  int64_t lost = 0;
  for (const std::string& line : lines()) {
    const size_t at = line.find("[lost:");
    lost += at == std::string::npos ? 1 : std::stoll(line.substr(at + 6));
  }
  EXPECT_EQ(lost, int64_t{kChanges - 1} + kChanges);
  EXPECT_LE(lines().size(), 2 * (static_cast<size_t>(seconds) + 2)) << "in " << seconds << " s";
  mgr_->Unsubscribe(reader);
}

// A connection closed while its device is being recorded, against the real
// connection table: whichever comes first, no connected entry is left.
TEST(DeviceManagerRaceTest, AConnectionClosedWhileItIsRecordedIsNeverLeftListed) {
  struct NoDial final : ConnectHandler {
    absl::StatusOr<DialResult> Connect(const std::string&, std::optional<uint32_t>) override {
      return absl::UnavailableError("no");
    }
    absl::StatusOr<DialResult> ConnectSSL(const std::string&, std::optional<uint32_t>) override {
      return absl::UnavailableError("no");
    }
  };
  asio::io_context io;  // never run: the sockets are never opened
  socket::connection::DefaultConnectionHandler table;
  LinkConnTable conn_table(table);
  NoDial dialer;
  DefaultDeviceManager mgr(conn_table, dialer,
                           DefaultDeviceManager::Options{.reconnect_interval_ms = [] { return int64_t{3600000}; }});
  auto sub = *mgr.Subscribe(1 << 16);
  mgr.StartConnEventTask();
  constexpr uint32_t kDevices = 300;
  std::vector<Conn> conns;
  for (uint32_t id = 1; id <= kDevices; ++id) {
    Conn conn = *socket::connection::Connection::Create(asio::ip::tcp::socket(io), nullptr, 0);
    conns.push_back(conn);
    ASSERT_TRUE(table.Add(conn).ok());
    ASSERT_TRUE(table.SetDeviceInfo(conn, {id, 7}).ok());
    DeviceInfo info;
    info.DeviceID = id;
    info.ConnectionMode = ConnectionMode::DEVICE_TO_SERVER;
    info.Status = Status::TCP_CONNECTED;
    std::thread closer([&] { id % 2 ? table.Delete(conn) : table.DeleteByID(id); });
    mgr.AddConnectedDevice(info, conn);
    closer.join();
  }
  // Every connection was identified: each end comes back as status 0.
  std::set<uint32_t> ended;
  std::map<uint32_t, std::vector<Status>> seen;
  while (ended.size() < kDevices) {
    std::optional<StatusChange> change = sub->ReceiveFor(std::chrono::seconds(10)).second;
    ASSERT_TRUE(change) << ended.size() << " ends seen";
    seen[change->DeviceID].push_back(change->Status);
    if (change->Status == Status::DISCONNECTED) {
      ended.insert(change->DeviceID);
    }
  }
  EXPECT_THAT(mgr.GetDeviceList(), IsEmpty());
  for (const auto& [id, statuses] : seen) {
    EXPECT_EQ(statuses.back(), Status::DISCONNECTED) << id;
    EXPECT_LE(statuses.size(), 2u) << id;
  }
}

}  // namespace device_manager_test
}  // namespace proto::device
