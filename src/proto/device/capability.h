#pragma once

// The capability cache and the feature checks built on it.
//
// Several services act differently for devices of a newer generation
// (extended authentication modes, extended faces, extended VoIP, RTSP). They
// ask here. The first question about a device fetches its capability record
// with the capability command over the device's own connection (a slave is
// not resolved to its parent) and keeps it by device ID for the life of the
// process; it is never refreshed, also not after a reconnection. A failed
// fetch is logged, returned and not remembered, so the next question asks
// again; the checks then answer false (the device counts as lacking the
// feature) and log "Not found".
//
// Threads: any. A fetch runs outside the cache lock, so a slow device delays
// only the questions about itself; concurrent first questions about one
// device share a single fetch. capabilityMu (mu_) comes after the device-table
// lock and before the connection table's lock, and is never held across a
// device exchange.

#include <cstdint>
#include <functional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "proto/command/device/data/capabilities.h"
#include "proto/device/conn_table.h"

namespace proto::device {

using ::proto::command::device::data::KXDeviceCapabilities;

class CapabilityCache {
 public:
  // Reads a device's record over its connection (blocking the caller).
  using Fetch = std::function<absl::StatusOr<KXDeviceCapabilities>(const Conn& conn, uint32_t device_id)>;

  // `fetch` unset: the process-wide device-command handler's GetCapability.
  CapabilityCache(ConnTable& conn_table, Fetch fetch = nullptr);

  // The cached record, or the record fetched now and cached. Errors: the
  // connection table's ("Cannot get connection") or the command's, each
  // logged at error level with devID.
  absl::StatusOr<KXDeviceCapabilities> GetCapability(uint32_t device_id);

  // ExtendedMode byte not 0.
  bool IsExtendedAuthSupported(uint32_t device_id);
  // FeatureFlag bit 6.
  bool IsFaceExSupported(uint32_t device_id);
  // FeatureFlag bit 7.
  bool IsVoipExSupported(uint32_t device_id);
  // FeatureFlag2 bit 5.
  bool IsRtspSupported(uint32_t device_id);
  // Devices with extended VoIP and the others, in request order; a device
  // whose record cannot be had is in neither list, and those are logged
  // "Not found" in bounded form (util/log/device_list.h); a device without a
  // connection logs nothing more.
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> GetVoipExDevices(const std::vector<uint32_t>& device_ids);

 private:
  bool Check(uint32_t device_id, bool (KXDeviceCapabilities::*test)() const);
  // GetCapability; with `log_missing` false a device without a connection
  // fails with the same error unlogged.
  absl::StatusOr<KXDeviceCapabilities> Get(uint32_t device_id, bool log_missing);

  ConnTable& conn_table_;
  const Fetch fetch_;

  absl::Mutex mu_;  // capabilityMu
  absl::CondVar fetched_;
  std::unordered_map<uint32_t, KXDeviceCapabilities> cache_ ABSL_GUARDED_BY(mu_);
  std::set<uint32_t> fetching_ ABSL_GUARDED_BY(mu_);
};

}  // namespace proto::device
