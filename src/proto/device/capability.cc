/*
 * Implements the capability cache. Get looks up a device's record under mu_. When the record is
 * absent, Get claims the device in fetching_, releases the lock and fetches over the device's
 * connection. It then caches a success and wakes all waiters. The feature checks and the VoIP
 * split go through Get and each reads one accessor of the record.
 */
#include "proto/device/capability.h"

#include "proto/command/device/device.h"
#include "util/fmt/value.h"
#include "util/err/error.h"
#include "util/log/device_list.h"
#include "util/log/log.h"

namespace proto::device {
namespace {

CapabilityCache::Fetch DefaultFetch() {
  return [](const Conn& conn, uint32_t device_id) {
    return command::device::GetDeviceHandler().GetCapability(conn, device_id);
  };
}

}  // namespace

CapabilityCache::CapabilityCache(ConnTable& conn_table, Fetch fetch)
    : conn_table_(conn_table), fetch_(fetch ? std::move(fetch) : DefaultFetch()) {}

absl::StatusOr<KXDeviceCapabilities> CapabilityCache::GetCapability(uint32_t device_id) {
  return Get(device_id, true);
}

absl::StatusOr<KXDeviceCapabilities> CapabilityCache::Get(uint32_t device_id, bool log_missing) {
  {
    absl::MutexLock lock(&mu_);
    // The loop is needed because a waiter can be woken by another device's fetch, or by a failed
    // fetch that cached nothing, and must check again. After a failure, the first waiter to find
    // fetching_ clear starts its own fetch.
    while (true) {
      if (auto it = cache_.find(device_id); it != cache_.end()) {
        return it->second;
      }
      if (!fetching_.contains(device_id)) {
        break;
      }
      fetched_.Wait(&mu_);
    }
    fetching_.insert(device_id);
  }
  absl::StatusOr<KXDeviceCapabilities> caps;
  bool missing = false;
  if (log_missing) {
    absl::StatusOr<Conn> conn = conn_table_.GetConn(device_id);
    missing = !conn.ok();
    caps = missing ? absl::StatusOr<KXDeviceCapabilities>(conn.status()) : fetch_(*conn, device_id);
  } else if (std::optional<Conn> conn = conn_table_.FindConn(device_id)) {
    caps = fetch_(*conn, device_id);
  } else {
    missing = true;
    caps = util::err::Error("Cannot get connection");
  }
  // Errors are logged unless the caller asked for silence and the only cause is the missing
  // connection. For example, GetVoipExDevices logs a failed command but not an absent device.
  if (!caps.ok() && (log_missing || !missing)) {
    util::log::WithDevID(device_id).Errorf("%s", util::fmt::V(caps.status()));
  }
  absl::MutexLock lock(&mu_);
  fetching_.erase(device_id);
  if (caps.ok()) {
    cache_.emplace(device_id, *caps);
  }
  // One condition variable serves every device, so all waiters are woken and each rechecks its own
  // device.
  fetched_.SignalAll();
  return caps;
}

bool CapabilityCache::Check(uint32_t device_id, bool (KXDeviceCapabilities::*test)() const) {
  absl::StatusOr<KXDeviceCapabilities> caps = GetCapability(device_id);
  if (!caps.ok()) {
    // This is logged in addition to Get's own error log, and the feature counts as absent.
    util::log::WithDevID(device_id).Errorf("Not found");
    return false;
  }
  return ((*caps).*test)();
}

bool CapabilityCache::IsExtendedAuthSupported(uint32_t device_id) {
  return Check(device_id, &KXDeviceCapabilities::ExtendedAuthSupported);
}
bool CapabilityCache::IsFaceExSupported(uint32_t device_id) {
  return Check(device_id, &KXDeviceCapabilities::FaceExSupported);
}
bool CapabilityCache::IsVoipExSupported(uint32_t device_id) {
  return Check(device_id, &KXDeviceCapabilities::VoipExSupported);
}
bool CapabilityCache::IsRtspSupported(uint32_t device_id) {
  return Check(device_id, &KXDeviceCapabilities::RtspSupported);
}

std::pair<std::vector<uint32_t>, std::vector<uint32_t>> CapabilityCache::GetVoipExDevices(
    const std::vector<uint32_t>& device_ids) {
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> split;
  std::vector<uint32_t> not_found;
  for (uint32_t id : device_ids) {
    absl::StatusOr<KXDeviceCapabilities> caps = Get(id, false);
    if (!caps.ok()) {
      not_found.push_back(id);
      continue;
    }
    (caps->VoipExSupported() ? split.first : split.second).push_back(id);
  }
  util::log::LogDevices(util::log::kError, not_found, "Not found");
  return split;
}

}  // namespace proto::device
