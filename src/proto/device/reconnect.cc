// Outgoing connections of DefaultDeviceManager: Connect, the
// automatic-reconnection list and the reconnect task with its dial threads.

#include <atomic>
#include <utility>

#include "proto/config/config.h"
#include "proto/device/default_device_manager.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"
#include "util/queue/thread_name.h"

namespace proto::device {

using util::fmt::PlusV;
using util::fmt::V;
using util::log::WithDevID;

absl::StatusOr<uint32_t> DefaultDeviceManager::Connect(const ConnectInfo& info) {
  std::string address = DialAddress(info.IPAddr, info.Port);
  absl::StatusOr<DialResult> dialled = info.UseSSL ? connector_.ConnectSSL(address, std::nullopt)
                                                   : connector_.Connect(address, std::nullopt);
  if (!dialled.ok()) {
    return dialled.status();
  }
  DeviceInfo entry;
  entry.DeviceID = dialled->info.ID;
  entry.Type = static_cast<DeviceType>(dialled->info.Type);
  entry.ConnectionMode = ConnectionMode::SERVER_TO_DEVICE;
  entry.IPAddr = info.IPAddr;
  entry.Port = info.Port;
  entry.Status = ConnectedStatus(info.UseSSL);
  entry.AutoReconnect = false;
  entry.UseSSL = info.UseSSL;
  if (!AddConnectedDevice(entry, dialled->conn)) {
    // The device closed the connection (or Disconnect did) before it could
    // be recorded: its end has been announced, and it is not connected.
    return util::err::Wrap(util::err::Error("the connection ended before the device was recorded"),
                           "Cannot connect to the device");
  }
  return entry.DeviceID;
}

absl::Status DefaultDeviceManager::AddAsyncConnection(const std::vector<AsyncConnectInfo>& infos) {
  {
    absl::MutexLock lock(&map_mu_);
    for (const AsyncConnectInfo& info : infos) {
      DeviceInfo entry;
      entry.DeviceID = info.DeviceID;
      entry.IPAddr = info.IPAddr;
      entry.Port = info.Port;
      entry.UseSSL = info.UseSSL;
      entry.ConnectionMode = ConnectionMode::SERVER_TO_DEVICE;
      entry.Status = Status::DISCONNECTED;
      entry.AutoReconnect = true;
      auto log = WithDevID(info.DeviceID);
      log.Tracef("Add async connection: %s", PlusV(entry));
      if (device_map_.contains(info.DeviceID)) {
        log.Tracef("Delete the existing connection first %s", PlusV(entry));
        conn_table_.DeleteByID(info.DeviceID);
      }
      device_map_[info.DeviceID] = entry;
      async_entries_[info.DeviceID] = ++last_async_entry_;
    }
  }
  // After the table lock is released: a pass needs it for reading.
  WakeReconnectTask();
  return absl::OkStatus();
}

absl::Status DefaultDeviceManager::DeleteAsyncConnection(const std::vector<uint32_t>& device_ids) {
  absl::MutexLock lock(&map_mu_);
  for (uint32_t id : device_ids) {
    auto it = device_map_.find(id);
    if (it == device_map_.end() || !it->second.IsAsyncConnection()) {
      continue;
    }
    conn_table_.DeleteByID(id);
    device_map_.erase(it);
    async_entries_.erase(id);
  }
  return absl::OkStatus();
}

bool DefaultDeviceManager::IsDialledEntryLocked(const DialTarget& target) const {
  auto it = device_map_.find(target.device_id);
  auto entry = async_entries_.find(target.device_id);
  return it != device_map_.end() && it->second.IsAsyncConnection() && entry != async_entries_.end() &&
         entry->second == target.entry;
}

// --- Reconnect task ---------------------------------------------------------

void DefaultDeviceManager::StartReconnectTask() {
  absl::call_once(reconnect_once_, [this] {
    reconnect_thread_ = std::thread([this] {
      util::queue::NameThisThread("reconnect");
      ReconnectLoop();
    });
  });
}

void DefaultDeviceManager::WakeReconnectTask() {
  absl::MutexLock lock(&task_mu_);
  wake_ = true;
}

absl::Duration DefaultDeviceManager::ReconnectInterval() const {
  int64_t ms = options_.reconnect_interval_ms
                   ? options_.reconnect_interval_ms()
                   : proto::config::DeviceServerConfig().ReconnectInterval;
  if (ms > 0) {
    return absl::Milliseconds(ms);
  }
  // A pass without pause would redial unreachable devices in a tight loop.
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) {
    util::log::WarningLogger.Printf(
        "Invalid reconnect interval %d msec. Reconnection runs every %d msec", ms,
        absl::ToInt64Milliseconds(kDefaultReconnectInterval));
  }
  return kDefaultReconnectInterval;
}

void DefaultDeviceManager::ReconnectLoop() {
  for (;;) {
    absl::Duration interval = ReconnectInterval();
    bool woken = false;
    {
      absl::MutexLock lock(&task_mu_);
      auto ready = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(task_mu_) { return stop_ || wake_; };
      task_mu_.AwaitWithTimeout(absl::Condition(&ready), interval);
      if (stop_) {
        return;
      }
      woken = wake_;
      wake_ = false;
    }
    if (woken) {
      util::log::TraceLogger.Printf("Reconnection is started manually");
    } else {
      util::log::TraceLogger.Printf("Reconnection is started automatically in %d msec",
                                    absl::ToInt64Milliseconds(interval));
    }
    RunPass();
  }
}

void DefaultDeviceManager::RunPass() {
  std::vector<DialTarget> targets;
  {
    absl::ReaderMutexLock lock(&map_mu_);
    for (const auto& [id, entry] : device_map_) {
      if (entry.IsAsyncConnection() && !entry.IsConnected()) {
        auto serial = async_entries_.find(id);
        targets.push_back({id, DialAddress(entry.IPAddr, entry.Port), entry.UseSSL,
                           serial != async_entries_.end() ? serial->second : 0});
      }
    }
  }
  for (DialTarget& target : targets) {
    {
      absl::MutexLock lock(&dials_->mu);
      // A dial of an earlier pass may still wait for the operating system's
      // connect time-out; a second one to the same device would only race it.
      if (!dials_->dialing.insert(target.device_id).second) {
        WithDevID(target.device_id).Debugf("Skip reconnection: the previous one is still running");
        continue;
      }
      ++dials_->running;
    }
    std::thread([this, target = std::move(target), dials = dials_] {
      util::queue::NameThisThread("dial");
      Dial(target);
      absl::MutexLock lock(&dials->mu);
      dials->dialing.erase(target.device_id);
      --dials->running;
    }).detach();
  }
}

void DefaultDeviceManager::Dial(const DialTarget& target) {
  auto log = WithDevID(target.device_id);
  log.Tracef("Trying to reconnect to %s %s", util::conv::CutForText(target.address), V(target.use_ssl));
  absl::StatusOr<DialResult> dialled =
      target.use_ssl ? connector_.ConnectSSL(target.address, target.device_id)
                     : connector_.Connect(target.address, target.device_id);
  if (!dialled.ok()) {
    absl::MutexLock lock(&map_mu_);
    if (!IsDialledEntryLocked(target)) {
      log.Debugf("Ignore the failed dial of a deleted or replaced reconnection entry");
      return;
    }
    (void)SetDeviceStatusLocked(target.device_id, CannotConnectStatus(target.use_ssl));
    return;
  }
  bool wanted = false;
  {
    absl::MutexLock lock(&map_mu_);
    wanted = IsDialledEntryLocked(target);
    if (wanted) {
      // The connection may have ended, or been closed by Disconnect, while
      // this task waited for the dial's answer. Its end is then announced
      // already, and a connected status set now would outlive it: the entry
      // would show a connection it no longer has and no pass would dial it
      // again.
      if (!conn_table_.IsRegistered(dialled->conn)) {
        log.Debugf("The dialled connection ended before it was recorded");
        return;
      }
      (void)SetDeviceStatusLocked(target.device_id, ConnectedStatus(target.use_ssl));
    }
  }
  if (!wanted) {
    // The entry was deleted or replaced while the dial ran: nobody wants this
    // connection, and the ID's status is another entry's.
    log.Warningf("Close the connection of a deleted reconnection entry");
    conn_table_.Delete(dialled->conn);
  }
}

}  // namespace proto::device
