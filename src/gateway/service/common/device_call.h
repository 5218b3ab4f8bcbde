#pragma once

// The two shapes of a service call that reaches devices.
//
// Single device: look the device's connection up (a device that is not
// connected fails with status 5 and the lookup's text), run the operation, and
// report a plain error of the device layer as status 13 with its text
// unchanged; an error that already carries a code (3 from validation, 12 for a
// missing feature) keeps it.
//
//   absl::StatusOr<LockResponse> DefaultDeviceImpl::Lock(const LockRequest& req) {
//     return service::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) {
//       return Done<LockResponse>(handler_.Lock(conn, req.deviceid()));
//     });
//   }
//
// Many devices (a Multi call): split the requested IDs into connected devices
// and missing ones; with none connected fail with status 5 "No device found";
// otherwise hand the connected devices to the operation's fan-out (which runs
// every device at once on the device I/O loop) and fail with status 13
// "<n> successes, <m> failures" carrying one entry per missing device (code 5,
// "Not found") and then one per failed device (code 13, its error text) when
// any entry exists.
//
//   absl::StatusOr<LockMultiResponse> DefaultDeviceImpl::LockMulti(const LockMultiRequest& req) {
//     return service::CallMulti<LockMultiResponse>(dev_mgr_, req.deviceids(),
//         [&](const ConnTable& conns) { return handler_.LockDeviceMulti(conns); });
//   }
//
// A lookup is anything with
//   absl::StatusOr<Conn> GetConn(uint32_t device_id)   (a slave resolves to its
//       parent's connection; the lookup's error text when not connected), and
// Many devices in groups (device families that take different records, run
// one after another): CallMultiGroups. It has no "No device found" rule: a
// group without a connected device gets one "Not found" entry per ID and sends
// nothing, and an empty request succeeds with nothing sent.
//
//   return service::CallMultiGroups<SetConfigMultiResponse>(dev_mgr_, {ex_ids, legacy_ids},
//       [&](size_t group, const ConnTable& conns) {
//         return group == 0 ? handler_.SetExMulti(conns, ex) : handler_.SetMulti(conns, legacy);
//       });
//
//   GetConns(const std::vector<uint32_t>&) returning a pair of the connected
//       devices keyed by requested ID (a repeated ID once) and the IDs without
//       a connection, in request order, repeats included.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "util/err/error.h"
#include "gateway/err/multi.h"

namespace gateway::service::common {

// The status of a failed device operation as a call reports it: a plain error
// becomes status 13, a coded one keeps its code; the text stays unchanged.
inline absl::Status DeviceFailure(const absl::Status& status) {
  return status.code() == absl::StatusCode::kUnknown
             ? util::err::AsInternal(status)
             : status;
}

// An empty response when `status` is OK, else `status`.
template <typename Resp>
absl::StatusOr<Resp> Done(const absl::Status& status) {
  if (!status.ok()) {
    return status;
  }
  return Resp();
}

template <typename Lookup, typename Op>
auto CallDevice(Lookup& lookup, uint32_t device_id, Op&& op) {
  using Conn = typename decltype(lookup.GetConn(device_id))::value_type;
  using Result = std::invoke_result_t<Op, const Conn&>;
  auto conn = lookup.GetConn(device_id);
  if (!conn.ok()) {
    return Result(util::err::WithCode(conn.status(), absl::StatusCode::kNotFound));
  }
  Result result = std::forward<Op>(op)(*conn);
  if (!result.ok()) {
    if constexpr (std::is_same_v<Result, absl::Status>) {
      return Result(DeviceFailure(result));
    } else {
      return Result(DeviceFailure(result.status()));
    }
  }
  return result;
}

// The whole Multi shape; `Resp` is the call's response message (it has a
// repeated ruvo.err.ErrorResponse deviceErrors). `fan_out` takes the connected
// devices keyed by ID and returns the failures as util::err::DeviceError.
// `device_ids` is any range of device IDs (a repeated proto field or a vector).
namespace internal {
// One group's entries appended to `entries`: a not-found entry per ID without
// a connection, then the fan-out's failures (none run without a connection).
template <typename Lookup, typename FanOut>
void RunGroup(Lookup& lookup, const std::vector<uint32_t>& ids, FanOut&& fan_out, gateway::err::ErrorResponses& entries) {
  auto [conns, missing] = lookup.GetConns(ids);
  for (auto& entry : gateway::err::GetNotFoundErrors(missing)) {
    *entries.Add() = std::move(entry);
  }
  if (!conns.empty()) {
    entries = gateway::err::GetDeviceErrors(std::move(entries), std::forward<FanOut>(fan_out)(conns));
  }
}
}  // namespace internal

// The grouped Multi shape: `groups` in order, each after the previous one has
// finished; `fan_out(group_index, conns)` writes one group's connected
// devices. Entries stand group by group (not-found, then failures), then one
// "Not found" entry per ID of `extras.ungrouped` (IDs the split could place in
// no group), in its order; the counts of "<n> successes, <m> failures" are
// over every ID of every group and of `ungrouped`, or over
// `extras.requested` IDs when given (IDs left out of every group because
// their group was skipped, sent nothing, count as successes).
struct GroupExtras {
  std::vector<uint32_t> ungrouped;
  std::optional<size_t> requested;
};
template <typename Resp, typename Lookup, typename FanOut>
absl::StatusOr<Resp> CallMultiGroups(Lookup& lookup, const std::vector<std::vector<uint32_t>>& groups,
                                     FanOut&& fan_out, Resp response = Resp(), const GroupExtras& extras = {}) {
  gateway::err::ErrorResponses entries;
  size_t requested = extras.ungrouped.size();
  for (size_t g = 0; g < groups.size(); ++g) {
    requested += groups[g].size();
    if (groups[g].empty()) {
      continue;
    }
    internal::RunGroup(lookup, groups[g], [&](const auto& conns) { return fan_out(g, conns); }, entries);
  }
  for (auto& entry : gateway::err::GetNotFoundErrors(extras.ungrouped)) {
    *entries.Add() = std::move(entry);
  }
  requested = extras.requested.value_or(requested);
  if (absl::Status status = gateway::err::MakeMultiError(static_cast<int>(requested), entries); !status.ok()) {
    return status;
  }
  return response;
}

template <typename Resp, typename Lookup, typename Ids, typename FanOut>
absl::StatusOr<Resp> CallMulti(Lookup& lookup, const Ids& device_ids, FanOut&& fan_out, Resp response = Resp()) {
  const std::vector<uint32_t> ids(device_ids.begin(), device_ids.end());
  auto [conns, missing] = lookup.GetConns(ids);
  if (conns.empty()) {
    return gateway::err::MakeNoDeviceError(gateway::err::GetNotFoundErrors(ids));
  }
  gateway::err::ErrorResponses entries = gateway::err::GetNotFoundErrors(missing);
  entries = gateway::err::GetDeviceErrors(std::move(entries), std::forward<FanOut>(fan_out)(conns));
  if (absl::Status status = gateway::err::MakeMultiError(static_cast<int>(ids.size()), entries); !status.ok()) {
    return status;
  }
  return response;
}

}  // namespace gateway::service::common
