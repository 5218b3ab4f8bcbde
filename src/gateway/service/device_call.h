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
//     return service::CallDevice(*lookup_, req.deviceid(),
//         [&](const Conn& conn) -> absl::StatusOr<LockResponse> {
//           if (absl::Status s = handler_->Lock(conn, req.deviceid()); !s.ok()) return s;
//           return LockResponse();
//         });
//   }
//
// Many devices (a Multi call): split the requested IDs into connected devices
// and missing ones; with none connected fail with status 5 "No device found";
// otherwise run the operation on every connected device at once, one thread
// per device, and fail with status 13 "<n> successes, <m> failures" carrying
// one entry per missing device (code 5, "Not found") and then one per failed
// device (code 13, its error text) when any entry exists.
//
//   absl::StatusOr<LockMultiResponse> DefaultDeviceImpl::LockMulti(const LockMultiRequest& req) {
//     return service::CallMulti<LockMultiResponse>(*lookup_, req.deviceids(),
//         [&](uint32_t id, const Conn& conn) { return handler_->Lock(conn, id); });
//   }

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "util/err/error.h"
#include "util/err/multi.h"

namespace gateway::service {

// Requested devices split by whether they are connected.
template <typename Conn>
struct ConnSplit {
  // Connected devices keyed by the requested ID; a repeated ID appears once,
  // and slaves of one parent map to the parent's connection.
  std::map<uint32_t, Conn> conns;
  // IDs without a connection, in request order, repeats included.
  std::vector<uint32_t> missing;
};

// The connection lookup a service needs from the device manager. `Conn` is
// the handle of one device connection (copyable, shared). Both operations may
// be called from any thread at once.
template <typename Conn>
class ConnLookup {
 public:
  virtual ~ConnLookup() = default;
  // The connection of one device (a slave resolves to its parent's); an error
  // with the lookup's text when the device is not connected.
  virtual absl::StatusOr<Conn> GetConn(uint32_t device_id) = 0;
  virtual ConnSplit<Conn> GetConns(const std::vector<uint32_t>& device_ids) = 0;
};

// The status of a failed device operation as a call reports it: a plain error
// becomes status 13, a coded one keeps its code; the text stays unchanged.
inline absl::Status DeviceFailure(const absl::Status& status) {
  return status.code() == absl::StatusCode::kUnknown
             ? util::err::WithCode(status, absl::StatusCode::kInternal)
             : status;
}

template <typename Conn, typename Op>
auto CallDevice(ConnLookup<Conn>& lookup, uint32_t device_id, Op&& op)
    -> std::invoke_result_t<Op, const Conn&> {
  absl::StatusOr<Conn> conn = lookup.GetConn(device_id);
  if (!conn.ok()) {
    return util::err::WithCode(conn.status(), absl::StatusCode::kNotFound);
  }
  auto result = std::forward<Op>(op)(*conn);
  if (!result.ok()) {
    if constexpr (std::is_same_v<decltype(result), absl::Status>) {
      return DeviceFailure(result);
    } else {
      return DeviceFailure(result.status());
    }
  }
  return result;
}

// Runs `op` on every device of `conns` at once, one thread per device, and
// returns once all have finished: the failures in the order they finished.
template <typename Conn>
std::vector<util::err::DeviceError> RunOnEach(
    const std::map<uint32_t, Conn>& conns,
    const std::function<absl::Status(uint32_t, const Conn&)>& op) {
  std::vector<util::err::DeviceError> errors;
  std::mutex mu;
  auto run = [&](uint32_t id, const Conn& conn) {
    absl::Status status = op(id, conn);
    if (!status.ok()) {
      std::lock_guard<std::mutex> lock(mu);
      errors.push_back({id, std::move(status)});
    }
  };
  if (conns.size() == 1) {
    run(conns.begin()->first, conns.begin()->second);
    return errors;
  }
  std::vector<std::thread> threads;
  threads.reserve(conns.size());
  for (const auto& [id, conn] : conns) {
    try {
      threads.emplace_back(run, id, std::cref(conn));
    } catch (const std::exception&) {
      run(id, conn);  // no thread to spare: this device runs on the caller's
    }
  }
  for (std::thread& t : threads) {
    t.join();
  }
  return errors;
}

// The whole Multi shape; `Resp` is the call's response message (it has a
// repeated ruvo.err.ErrorResponse deviceErrors). `op` is
// absl::Status(uint32_t device_id, const Conn&). `device_ids` is any range of
// device IDs (a repeated proto field or a vector).
template <typename Resp, typename Conn, typename Ids, typename Op>
absl::StatusOr<Resp> CallMulti(ConnLookup<Conn>& lookup, const Ids& device_ids, Op&& op,
                               Resp response = Resp()) {
  const std::vector<uint32_t> ids(device_ids.begin(), device_ids.end());
  ConnSplit<Conn> split = lookup.GetConns(ids);
  if (split.conns.empty()) {
    return util::err::MakeNoDeviceError(util::err::GetNotFoundErrors(ids));
  }
  util::err::ErrorResponses entries = util::err::GetNotFoundErrors(split.missing);
  std::vector<util::err::DeviceError> errors =
      RunOnEach<Conn>(split.conns, std::function<absl::Status(uint32_t, const Conn&)>(op));
  entries = util::err::GetDeviceErrors(std::move(entries), errors);
  if (absl::Status status = util::err::MakeMultiError(static_cast<int>(ids.size()), entries);
      !status.ok()) {
    return status;
  }
  return response;
}

}  // namespace gateway::service
