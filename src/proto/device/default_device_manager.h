#pragma once

// DefaultDeviceManager: the DeviceManager over a connection table and an
// outgoing connector. The lock order is the one written in device_manager.h.
//
// Threads it owns: the connection-event task (StartConnEventTask), the
// reconnect task (StartReconnectTask) and one short dial thread per device
// per reconnection pass. The destructor stops both tasks and waits for the
// running dials; production code never destroys the process-wide instance.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "absl/base/call_once.h"
#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "proto/device/device_manager.h"
#include "util/log/coalesce.h"

namespace proto::device {

class DefaultDeviceManager final : public DeviceManager {
 public:
  static constexpr size_t kConnEventQueueSize = 2048;
  static constexpr absl::Duration kDefaultReconnectInterval = absl::Seconds(30);

  struct Options {
    // The wait between reconnection passes; when unset it is read from
    // device_server.reconnect_interval before every wait. A value of 0 or
    // less means the default of 30 s (with a warning).
    std::function<int64_t()> reconnect_interval_ms;
    // Reads a capability record for the capability cache; unset: the
    // process-wide device-command handler.
    CapabilityCache::Fetch capability_fetch;
  };

  DefaultDeviceManager(ConnTable& conn_table, ConnectHandler& connector, Options options = {});
  ~DefaultDeviceManager() override;

  // Starts the reconnect task once; later calls do nothing.
  void StartReconnectTask();

  absl::Status AddAsyncConnection(const std::vector<AsyncConnectInfo>& infos) override;
  absl::StatusOr<uint32_t> Connect(const ConnectInfo& info) override;
  absl::Status DeleteAsyncConnection(const std::vector<uint32_t>& device_ids) override;

  absl::Status AddDevice(const DeviceInfo& info) override;
  bool AddConnectedDevice(const DeviceInfo& info, const Conn& conn) override;
  absl::Status SetDeviceStatus(uint32_t device_id, Status status) override;
  absl::StatusOr<DeviceInfo> GetDevice(uint32_t device_id) override;
  std::vector<DeviceInfo> GetDeviceList() override;
  void Disconnect(const std::vector<uint32_t>& device_ids) override;
  void DisconnectAll() override;

  absl::StatusOr<Conn> GetConn(uint32_t device_id) override;
  std::pair<std::map<uint32_t, Conn>, std::vector<uint32_t>> GetConns(
      const std::vector<uint32_t>& device_ids) override;

  absl::StatusOr<std::shared_ptr<StatusQueue>> Subscribe(int64_t queue_size) override;
  void Unsubscribe(const std::shared_ptr<StatusQueue>& queue) override;
  void NotifyChange(const StatusChange& change) override;
  bool OfferConnectionEvent(const ConnectionEvent& event) override;
  void HandleConnChangeEvent() override;
  void StartConnEventTask() override;

  absl::StatusOr<std::pair<SystemInfo, KXHandshake>> GetInfo(uint32_t device_id) override;
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> GetZ4(
      const std::vector<uint32_t>& device_ids) override;
  bool IsZ4(uint32_t device_id) override;

  absl::Status SetAcceptFilter(const AcceptFilter& filter) override;
  AcceptFilter GetAcceptFilter() override;
  bool IsAllowed(uint32_t device_id, const std::string& address) override;
  void AddPending(uint32_t device_id, DeviceType type, const std::string& address) override;
  std::vector<PendingDeviceInfo> GetPendingList() override;
  void DeletePending(const std::vector<uint32_t>& device_ids) override;
  void DeleteAllPending() override;
  void AddSlave(const std::vector<SlaveInfo>& slaves) override;
  void ReplaceSlaveList(uint32_t parent_id, SlaveKind kind, const std::vector<uint32_t>& ids) override;
  std::vector<SlaveInfo> GetSlave(const std::vector<uint32_t>& parent_ids) override;
  std::vector<SlaveInfo> GetAllSlave() override;
  void DeleteSlave(const std::vector<uint32_t>& parent_ids) override;
  void DeleteAllSlave() override;
  std::optional<uint32_t> GetParentID(uint32_t device_id) override;
  CapabilityCache& Capabilities() override { return capabilities_; }

  // The number of subscriber queues (for tests and diagnostics).
  size_t NumSubscribers();

 private:
  struct DialTarget {
    uint32_t device_id;
    std::string address;
    bool use_ssl;
    uint64_t entry;  // the reconnection entry dialled (async_entries_)
  };

  void NotifyLocked(uint32_t device_id, Status status) ABSL_EXCLUSIVE_LOCKS_REQUIRED(map_mu_);
  void AddDeviceLocked(const DeviceInfo& info) ABSL_EXCLUSIVE_LOCKS_REQUIRED(map_mu_);
  absl::Status SetDeviceStatusLocked(uint32_t device_id, Status status)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(map_mu_);
  void HandleConnEvent(const ConnectionEvent& event);
  absl::Duration ReconnectInterval() const;
  void ReconnectLoop();
  void RunPass();
  void Dial(const DialTarget& target);
  // Whether the reconnection entry `target` was made for still holds its ID:
  // a dial that ends after its entry was deleted or replaced leaves the
  // status of whatever entry holds the ID now alone.
  bool IsDialledEntryLocked(const DialTarget& target) const ABSL_SHARED_LOCKS_REQUIRED(map_mu_);
  void WakeReconnectTask();

  ConnTable& conn_table_;
  ConnectHandler& connector_;
  const Options options_;

  absl::Mutex map_mu_;  // mapMu
  std::unordered_map<uint32_t, DeviceInfo> device_map_ ABSL_GUARDED_BY(map_mu_);
  // A number for each reconnection entry AddAsyncConnection made, by device
  // ID: a new entry for an ID gets a new number.
  std::unordered_map<uint32_t, uint64_t> async_entries_ ABSL_GUARDED_BY(map_mu_);
  uint64_t last_async_entry_ ABSL_GUARDED_BY(map_mu_) = 0;

  // One status subscriber: its queue and the warning of the changes it
  // loses, coalesced per subscriber (util/log/coalesce.h): a reader that
  // stalls loses every change, and another subscriber's losses keep lines of
  // their own. The lines name the latest change lost; what is left is
  // written when the subscriber goes.
  struct Subscriber {
    explicit Subscriber(std::shared_ptr<StatusQueue> q);
    const std::shared_ptr<StatusQueue> queue;
    util::log::CoalescedWarning<StatusChange> lost;
  };

  absl::Mutex ch_mu_;  // chMu
  std::vector<std::shared_ptr<Subscriber>> ch_list_ ABSL_GUARDED_BY(ch_mu_);

  absl::Mutex filter_mu_;  // filterMu
  AcceptFilter accept_filter_ ABSL_GUARDED_BY(filter_mu_);

  absl::Mutex pending_mu_;  // pendingMu
  std::unordered_map<uint32_t, PendingDeviceInfo> pending_map_ ABSL_GUARDED_BY(pending_mu_);

  absl::Mutex slave_mu_;  // slaveMu
  std::unordered_map<uint32_t, SlaveInfo> slave_map_ ABSL_GUARDED_BY(slave_mu_);

  // The connection-event queue (connEventCh).
  const std::shared_ptr<ConnectionEventQueue> conn_event_ch_ =
      std::make_shared<ConnectionEventQueue>(kConnEventQueueSize);
  // The wake-up of the reconnect task (notifyCh, merged while one is pending).
  absl::Mutex task_mu_;
  bool wake_ ABSL_GUARDED_BY(task_mu_) = false;
  bool stop_ ABSL_GUARDED_BY(task_mu_) = false;
  std::thread event_thread_;
  std::thread reconnect_thread_;
  absl::once_flag event_once_;
  absl::once_flag reconnect_once_;

  // Devices whose dial is running and how many dial threads are alive;
  // shared with the dial threads so that their last unlock never touches a
  // destroyed manager.
  struct DialState {
    absl::Mutex mu;  // dialMu
    std::set<uint32_t> dialing ABSL_GUARDED_BY(mu);
    int running ABSL_GUARDED_BY(mu) = 0;
  };
  std::shared_ptr<DialState> dials_ = std::make_shared<DialState>();

  CapabilityCache capabilities_{conn_table_, options_.capability_fetch};
};

}  // namespace proto::device
