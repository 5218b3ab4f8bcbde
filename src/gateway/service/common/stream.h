#pragma once

// Server-streaming calls as an implementation sees them: it answers a
// streaming call with a StreamSource, which hands out the stream's items one
// at a time, or with the error that refuses the call (StreamResult). Knows
// nothing of gRPC: the wrapper (stream_reactor.h) drains the source into the
// call, and the master link into its own writer.
//
// The endless streams (status changes, realtime logs, device requests) are
// fed by a QueueSource (queue_source.h).

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "util/log/log.h"

namespace gateway::service::common {

// Where a stream's items come from. Owned by the stream; destroyed after the
// call has ended (the place to unsubscribe).
template <typename T>
class StreamSource {
 public:
  // Receives either an item or, with no item, the status that ends the stream
  // (OK for a normal end).
  using Deliver = std::function<void(std::optional<T> item, absl::Status end)>;

  virtual ~StreamSource() = default;
  // Asks for the next item. `deliver` must be called exactly once, on any
  // thread, possibly before Next returns. Next is not called again before
  // that item has been written.
  virtual void Next(Deliver deliver) = 0;
  // The client has gone away: a pending Next must deliver soon (usually with
  // no item). May run on any thread, concurrently with Next.
  virtual void Cancel() = 0;
  // The status the call ends with when writing an item fails.
  virtual absl::Status WriteFailed() { return absl::AbortedError("Cannot send to the stream"); }
  // Whether another item is ready now (asked right after an item has been
  // delivered, on the delivering thread).
  virtual bool HasMore() { return false; }
  // Fields that name the source in the log lines of whoever drains it.
  virtual util::log::Fields LogFields() const { return {}; }
};

// The items an implementation's streaming method offers: a stream source or
// the error that refuses the call.
template <typename T>
using StreamResult = absl::StatusOr<std::unique_ptr<StreamSource<T>>>;

}  // namespace gateway::service::common
