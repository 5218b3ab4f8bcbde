/*
 * Keeps the device table under map_mu_, turns the ends of connections into device statuses and
 * offers every status change to each subscriber queue. The connection table reports to
 * conn_event_ch_, which the event thread drains through HandleConnEvent; connected events are
 * skipped there because the thread that made the connection records the device itself through
 * AddConnectedDevice. Each status change made under map_mu_ goes through NotifyLocked to
 * NotifyChange, which takes ch_mu_ and offers the change without waiting. Connection lookups fall
 * back to a slave's parent through GetParentID. The destructor stops the tasks, closes the event
 * queue, joins both threads and then waits for the dial threads.
 */
#include "proto/device/default_device_manager.h"

#include <algorithm>
#include <utility>

#include "absl/strings/str_format.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/device_list.h"
#include "util/log/log.h"
#include "util/queue/thread_name.h"

namespace proto::device {

using util::fmt::PlusV;
using util::fmt::V;
using util::log::WithDevID;

DefaultDeviceManager::DefaultDeviceManager(ConnTable& conn_table, ConnectHandler& connector,
                                           Options options)
    : conn_table_(conn_table), connector_(connector), options_(std::move(options)) {}

DefaultDeviceManager::~DefaultDeviceManager() {
  {
    absl::MutexLock lock(&task_mu_);
    // stop_ is set under task_mu_, the lock that guards it, before either thread is joined.
    stop_ = true;
  }
  // Closing the queue lets Receive in HandleConnChangeEvent yield no event, which ends its loop so
  // the join below can return.
  conn_event_ch_->Close();
  if (event_thread_.joinable()) {
    event_thread_.join();
  }
  if (reconnect_thread_.joinable()) {
    reconnect_thread_.join();
  }
  // Dial threads are not joined; waiting until running drops to 0 keeps any of them from still
  // using this manager once the destructor returns.
  DialState& dials = *dials_;
  absl::MutexLock lock(&dials.mu);
  // Await releases dials.mu while the condition is false, so a dial thread can take the lock to
  // decrement running.
  auto idle = [&dials]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(dials.mu) { return dials.running == 0; };
  dials.mu.Await(absl::Condition(&idle));
}

void DefaultDeviceManager::StartConnEventTask() {
  // A second call does nothing, so there is only one listener registration and one event thread.
  absl::call_once(event_once_, [this] {
    // The queue listens from now on, not from whenever the thread gets to
    // run: a connection that comes and goes before then keeps its events.
    conn_table_.SetConnectionListener(conn_event_ch_);
    event_thread_ = std::thread([this] {
      util::queue::NameThisThread("conn_events");
      HandleConnChangeEvent();
    });
  });
}

// --- Device table -----------------------------------------------------------

absl::Status DefaultDeviceManager::AddDevice(const DeviceInfo& info) {
  absl::MutexLock lock(&map_mu_);
  AddDeviceLocked(info);
  return absl::OkStatus();
}

bool DefaultDeviceManager::AddConnectedDevice(const DeviceInfo& info, const Conn& conn) {
  absl::MutexLock lock(&map_mu_);
  // The connection's removal announces its end under the connection table's
  // lock, and the connection-event task applies that end under this one: a
  // removal after this check is applied after the record below.
  if (!conn_table_.IsRegistered(conn)) {
    WithDevID(info.DeviceID).Debugf("The connection ended before the device was recorded");
    return false;
  }
  AddDeviceLocked(info);
  return true;
}

// Replaces the whole entry. Notifies only when the ID is new or its status differs: re-adding a
// CONNECTED device as CONNECTED updates its fields silently.
void DefaultDeviceManager::AddDeviceLocked(const DeviceInfo& info) {
  auto log = WithDevID(info.DeviceID);
  auto it = device_map_.find(info.DeviceID);
  std::optional<Status> old_status;
  if (it != device_map_.end()) {
    old_status = it->second.Status;
    log.Tracef("Update the existing device %s", V(info));
  }
  device_map_[info.DeviceID] = info;
  log.Tracef("Add device: %s", V(info));
  if (!old_status) {
    log.Infof("Adding device to %s", V(info.Status));
    NotifyLocked(info.DeviceID, info.Status);
  } else if (*old_status != info.Status) {
    log.Infof("Update device from %s to %s", V(*old_status), V(info.Status));
    NotifyLocked(info.DeviceID, info.Status);
  }
  // Runs for every record, changed or not; pending_mu_ is taken under map_mu_, the order
  // device_manager.h allows.
  DeletePending({info.DeviceID});
}

absl::Status DefaultDeviceManager::SetDeviceStatus(uint32_t device_id, Status status) {
  absl::MutexLock lock(&map_mu_);
  return SetDeviceStatusLocked(device_id, status);
}

absl::Status DefaultDeviceManager::SetDeviceStatusLocked(uint32_t device_id, Status status) {
  auto it = device_map_.find(device_id);
  // An unlisted device still yields status 0 to subscribers, so they learn of the end of a device
  // that was never recorded or was already erased.
  if (it == device_map_.end()) {
    absl::Status err = absl::NotFoundError(absl::StrFormat("Cannot set status to %s", V(status)));
    WithDevID(device_id).Errorf("%s", V(err));
    if (status == Status::DISCONNECTED) {
      NotifyLocked(device_id, status);
    }
    return err;
  }
  DeviceInfo& entry = it->second;
  // An unchanged status returns OK with no notification.
  if (entry.Status == status) {
    return absl::OkStatus();
  }
  WithDevID(device_id).Infof("Set device status from %s to %s", V(entry.Status), V(status));
  entry.Status = status;
  NotifyLocked(device_id, status);
  // The change is announced first; only entries that are not automatic-reconnection entries are
  // then erased, while those stay listed at DISCONNECTED.
  if (status == Status::DISCONNECTED && !entry.IsAsyncConnection()) {
    device_map_.erase(it);
  }
  return absl::OkStatus();
}

absl::StatusOr<DeviceInfo> DefaultDeviceManager::GetDevice(uint32_t device_id) {
  absl::ReaderMutexLock lock(&map_mu_);
  auto it = device_map_.find(device_id);
  if (it == device_map_.end()) {
    WithDevID(device_id).Errorf("Not found");
    return absl::NotFoundError("Not found");
  }
  return it->second;
}

std::vector<DeviceInfo> DefaultDeviceManager::GetDeviceList() {
  absl::ReaderMutexLock lock(&map_mu_);
  std::vector<DeviceInfo> list;
  list.reserve(device_map_.size());
  for (const auto& [id, info] : device_map_) {
    list.push_back(info);
  }
  return list;
}

void DefaultDeviceManager::Disconnect(const std::vector<uint32_t>& device_ids) {
  // Unknown IDs are gathered and warned of as one group after map_mu_ is released.
  std::vector<uint32_t> unregistered;
  {
    absl::MutexLock lock(&map_mu_);
    for (uint32_t id : device_ids) {
      auto it = device_map_.find(id);
      if (it == device_map_.end()) {
        unregistered.push_back(id);
        continue;
      }
      // The entry's status is not changed here: erased entries go at once, while
      // automatic-reconnection entries keep theirs until the end of the connection comes through
      // the event queue.
      conn_table_.DeleteByID(id);
      if (!it->second.IsAsyncConnection()) {
        device_map_.erase(it);
      }
    }
  }
  util::log::LogDevices(util::log::kWarning, unregistered, "Cannot disconnect unregistered device");
}

void DefaultDeviceManager::DisconnectAll() {
  absl::MutexLock lock(&map_mu_);
  conn_table_.DeleteAll();
  // Only automatic-reconnection entries survive, at their current status.
  std::erase_if(device_map_, [](const auto& item) { return !item.second.IsAsyncConnection(); });
}

// --- Connection lookup ------------------------------------------------------

absl::StatusOr<Conn> DefaultDeviceManager::GetConn(uint32_t device_id) {
  // The device's own connection wins; with no parent, its own lookup error is returned.
  absl::StatusOr<Conn> conn = conn_table_.GetConn(device_id);
  if (conn.ok()) {
    return conn;
  }
  // GetParentID takes slaveMu, a leaf, and no other manager lock is held here.
  if (std::optional<uint32_t> parent = GetParentID(device_id)) {
    return conn_table_.GetConn(*parent);
  }
  return conn;
}

std::pair<std::map<uint32_t, Conn>, std::vector<uint32_t>> DefaultDeviceManager::GetConns(
    const std::vector<uint32_t>& device_ids) {
  std::pair<std::map<uint32_t, Conn>, std::vector<uint32_t>> result;
  for (uint32_t id : device_ids) {
    // Example: IDs {5, 7} where 5 is connected and 7 is a slave of connected parent 3 give {5:
    // conn of 5, 7: conn of 3} and no missing IDs.
    std::optional<Conn> conn = conn_table_.FindConn(id);
    if (!conn) {
      if (std::optional<uint32_t> parent = GetParentID(id)) {
        conn = conn_table_.FindConn(*parent);
      }
    }
    if (conn) {
      result.first[id] = *std::move(conn);
    } else {
      result.second.push_back(id);
    }
  }
  // A list may name any number of IDs that are not connected.
  util::log::LogDevices(util::log::kError, result.second, "Cannot get connection");
  return result;
}

absl::StatusOr<std::pair<SystemInfo, KXHandshake>> DefaultDeviceManager::GetInfo(
    uint32_t device_id) {
  return conn_table_.GetInfo(device_id);
}

std::pair<std::vector<uint32_t>, std::vector<uint32_t>> DefaultDeviceManager::GetZ4(
    const std::vector<uint32_t>& device_ids) {
  return conn_table_.GetZ4(device_ids);
}

bool DefaultDeviceManager::IsZ4(uint32_t device_id) {
  absl::StatusOr<std::pair<SystemInfo, KXHandshake>> info = conn_table_.GetInfo(device_id);
  // A failed lookup counts as false, as does any other type.
  return info.ok() && (info->first.Type == 29 || info->first.Type == 30);
}

// --- Subscribers --------------------------------------------------------------

DefaultDeviceManager::Subscriber::Subscriber(std::shared_ptr<StatusQueue> q)
    : queue(std::move(q)), lost([](const StatusChange& last, int64_t count) {
        // Logs the latest lost change together with how many were coalesced into this line.
        util::log::WithCount(WithDevID(last.DeviceID), count).Warningf("Cannot notify change: %s", V(last));
      }) {}

absl::StatusOr<std::shared_ptr<StatusQueue>> DefaultDeviceManager::Subscribe(int64_t queue_size) {
  // Zero is accepted; only negative sizes are refused.
  if (queue_size < 0) {
    return absl::InvalidArgumentError(absl::StrFormat("Invalid queue size: %d", queue_size));
  }
  // The check above keeps the cast from turning a negative size into a huge one.
  auto queue = std::make_shared<StatusQueue>(static_cast<size_t>(queue_size));
  absl::MutexLock lock(&ch_mu_);
  ch_list_.push_back(std::make_shared<Subscriber>(queue));
  return queue;
}

void DefaultDeviceManager::Unsubscribe(const std::shared_ptr<StatusQueue>& queue) {
  // Holding the removed subscriber here lets it be destroyed, reporting its remaining losses,
  // after ch_mu_ is released.
  std::shared_ptr<Subscriber> gone;
  {
    absl::MutexLock lock(&ch_mu_);
    auto it = std::find_if(ch_list_.begin(), ch_list_.end(),
                           [&](const std::shared_ptr<Subscriber>& sub) { return sub->queue == queue; });
    if (it != ch_list_.end()) {
      gone = std::move(*it);
      ch_list_.erase(it);
    }
  }
  // `gone` writes what it lost and was not yet reported as it goes.
  if (queue) {
    queue->Close();
  }
}

size_t DefaultDeviceManager::NumSubscribers() {
  absl::ReaderMutexLock lock(&ch_mu_);
  return ch_list_.size();
}

void DefaultDeviceManager::NotifyChange(const StatusChange& change) {
  // A reader lock lets several notifiers run at once; each offer is non-blocking, so ch_mu_ is
  // never held while waiting.
  absl::ReaderMutexLock lock(&ch_mu_);
  // The list of queue addresses is built only when trace logging is on.
  if (util::log::Enabled(util::log::kTrace)) {
    std::vector<std::string> queues;
    for (const auto& sub : ch_list_) {
      queues.push_back(absl::StrFormat("%p", sub->queue.get()));
    }
    util::log::TraceLogger.Printf("Notify device change: %s %s", V(change), V(queues));
  }
  for (const auto& sub : ch_list_) {
    if (!sub->queue->TrySend(change)) {
      // A full queue loses this change; the loss is recorded only for that subscriber.
      sub->lost.Note(change);
    }
  }
}

void DefaultDeviceManager::NotifyLocked(uint32_t device_id, Status status) {
  // The time stamped is when the change is announced, under map_mu_.
  NotifyChange(StatusChange{device_id, status, absl::Now()});
}

// --- Connection events --------------------------------------------------------

bool DefaultDeviceManager::OfferConnectionEvent(const ConnectionEvent& event) {
  // Never waits; the result is the queue's TrySend answer.
  return conn_event_ch_->TrySend(event);
}

void DefaultDeviceManager::HandleConnChangeEvent() {
  util::log::InfoLogger.Printf("Start handling connection event");
  // Sets the same queue that StartConnEventTask registered, so running this method on its own also
  // listens.
  conn_table_.SetConnectionListener(conn_event_ch_);
  while (std::optional<ConnectionEvent> event = conn_event_ch_->Receive()) {
    HandleConnEvent(*event);
  }
}

void DefaultDeviceManager::HandleConnEvent(const ConnectionEvent& event) {
  util::log::TraceLogger.Printf("Change event: %s", V(event));
  // Any type other than the two connected types is treated as the end of a connection below.
  if (event.Type == ConnectionEventType::TCP_CONNECTED || event.Type == ConnectionEventType::TLS_CONNECTED) {
    // Recorded by whoever made the connection (see device_manager.h).
    return;
  }
  absl::MutexLock lock(&map_mu_);
  // Asked under the device-table lock: a newer connection of the device is
  // either registered now or recorded only after this end is applied.
  if (conn_table_.HasConn(event.DeviceID)) {
    // The end of an older connection while a newer one of the same device is
    // registered: the device is still connected.
    WithDevID(event.DeviceID).Debugf("Ignore the end of an earlier connection");
    return;
  }
  (void)SetDeviceStatusLocked(event.DeviceID, Status::DISCONNECTED);
}

}  // namespace proto::device
