// The accept filter, the pending list and the slave table of
// DefaultDeviceManager. Each is guarded only by its own lock; records are
// stored as handed in and replaced whole, never edited in place.

#include <algorithm>

#include "proto/device/default_device_manager.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::device {

absl::Status DefaultDeviceManager::SetAcceptFilter(const AcceptFilter& filter) {
  absl::MutexLock lock(&filter_mu_);
  accept_filter_ = filter;
  return absl::OkStatus();
}

AcceptFilter DefaultDeviceManager::GetAcceptFilter() {
  absl::ReaderMutexLock lock(&filter_mu_);
  return accept_filter_;
}

// Allowed when AllowAll is set or the device ID or the exact address string is listed; addresses
// are compared as text, and SubnetMasks plays no part.
bool DefaultDeviceManager::IsAllowed(uint32_t device_id, const std::string& address) {
  absl::ReaderMutexLock lock(&filter_mu_);
  const AcceptFilter& f = accept_filter_;
  return f.AllowAll ||
         std::find(f.DeviceIDs.begin(), f.DeviceIDs.end(), device_id) != f.DeviceIDs.end() ||
         std::find(f.IPAddrs.begin(), f.IPAddrs.end(), address) != f.IPAddrs.end();
}

void DefaultDeviceManager::AddPending(uint32_t device_id, DeviceType type,
                                      const std::string& address) {
  // A later refusal of the same ID replaces the record, so LastTryTime is that of the latest
  // attempt.
  PendingDeviceInfo info{device_id, type, address, absl::Now()};
  absl::MutexLock lock(&pending_mu_);
  pending_map_[device_id] = info;
  util::log::WithDevID(device_id).Tracef("Pending: %s", util::fmt::PlusV(info));
}

// Copies under the reader lock so callers get a snapshot; the order is the map's iteration order.
std::vector<PendingDeviceInfo> DefaultDeviceManager::GetPendingList() {
  absl::ReaderMutexLock lock(&pending_mu_);
  std::vector<PendingDeviceInfo> list;
  list.reserve(pending_map_.size());
  for (const auto& [id, info] : pending_map_) {
    list.push_back(info);
  }
  return list;
}

void DefaultDeviceManager::DeletePending(const std::vector<uint32_t>& device_ids) {
  absl::MutexLock lock(&pending_mu_);
  for (uint32_t id : device_ids) {
    pending_map_.erase(id);
  }
}

void DefaultDeviceManager::DeleteAllPending() {
  absl::MutexLock lock(&pending_mu_);
  pending_map_.clear();
}

// When one call holds two records for the same parent, the last one wins.
void DefaultDeviceManager::AddSlave(const std::vector<SlaveInfo>& slaves) {
  absl::MutexLock lock(&slave_mu_);
  for (const SlaveInfo& info : slaves) {
    slave_map_[info.DeviceID] = info;
  }
}

// Sets only the chosen list and leaves the other; an unknown parent gets a new record only when
// ids is non-empty, so clearing a list of an unknown parent creates nothing, while emptying a list
// of a known parent keeps its record.
void DefaultDeviceManager::ReplaceSlaveList(uint32_t parent_id, SlaveKind kind, const std::vector<uint32_t>& ids) {
  absl::MutexLock lock(&slave_mu_);
  auto it = slave_map_.find(parent_id);
  if (it == slave_map_.end()) {
    if (ids.empty()) {
      return;
    }
    it = slave_map_.emplace(parent_id, SlaveInfo{.DeviceID = parent_id}).first;
  }
  (kind == SlaveKind::kRS485 ? it->second.RS485SlaveIDs : it->second.WiegandSlaveIDs) = ids;
}

// IDs without a record are skipped, so the result may be shorter than parent_ids; it follows their
// order.
std::vector<SlaveInfo> DefaultDeviceManager::GetSlave(const std::vector<uint32_t>& parent_ids) {
  absl::ReaderMutexLock lock(&slave_mu_);
  std::vector<SlaveInfo> list;
  for (uint32_t id : parent_ids) {
    auto it = slave_map_.find(id);
    if (it != slave_map_.end()) {
      list.push_back(it->second);
    }
  }
  return list;
}

std::vector<SlaveInfo> DefaultDeviceManager::GetAllSlave() {
  absl::ReaderMutexLock lock(&slave_mu_);
  std::vector<SlaveInfo> list;
  list.reserve(slave_map_.size());
  for (const auto& [id, info] : slave_map_) {
    list.push_back(info);
  }
  return list;
}

// Removes whole parent records; an ID that is only listed as a slave stays in its parent's lists.
void DefaultDeviceManager::DeleteSlave(const std::vector<uint32_t>& parent_ids) {
  absl::MutexLock lock(&slave_mu_);
  for (uint32_t id : parent_ids) {
    slave_map_.erase(id);
  }
}

void DefaultDeviceManager::DeleteAllSlave() {
  absl::MutexLock lock(&slave_mu_);
  slave_map_.clear();
}

// Scans every record; if an ID is listed under more than one parent, whichever the map yields
// first is returned.
std::optional<uint32_t> DefaultDeviceManager::GetParentID(uint32_t device_id) {
  absl::ReaderMutexLock lock(&slave_mu_);
  auto holds = [device_id](const std::vector<uint32_t>& ids) {
    return std::find(ids.begin(), ids.end(), device_id) != ids.end();
  };
  for (const auto& [parent, info] : slave_map_) {
    if (holds(info.RS485SlaveIDs) || holds(info.WiegandSlaveIDs)) {
      return parent;
    }
  }
  return std::nullopt;
}

}  // namespace proto::device
