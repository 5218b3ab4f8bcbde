/*
 * Reads a SubscribeStatus stream on a dedicated thread and counts connected and disconnected
 * statuses under `mu_`. Waiters block on the same mutex until a counter reaches a target, and the
 * destructor cancels the call so the reader thread can end.
 */
#include "support/bench/status_counter.h"

namespace test_support::bench {

namespace pb = ::ruvo::connect;

StatusCounter::StatusCounter(pb::Connect::Stub& stub, int32_t queue_size) {
  pb::SubscribeStatusRequest req;
  req.set_queuesize(queue_size);
  reader_ = stub.SubscribeStatus(&ctx_, req);
  thread_ = std::thread([this] {
    pb::StatusChange change;
    // Ends when the stream closes or is cancelled; statuses other than these three are not
    // counted.
    while (reader_->Read(&change)) {
      absl::MutexLock lock(&mu_);
      if (change.status() == pb::TCP_CONNECTED || change.status() == pb::TLS_CONNECTED) {
        ++connected_;
      } else if (change.status() == pb::DISCONNECTED) {
        ++disconnected_;
      }
    }
    reader_->Finish().IgnoreError();
  });
}

StatusCounter::~StatusCounter() {
  // Without cancelling, Read could keep blocking and join would hang.
  ctx_.TryCancel();
  thread_.join();
}

int64_t StatusCounter::connected() {
  absl::MutexLock lock(&mu_);
  return connected_;
}

int64_t StatusCounter::disconnected() {
  absl::MutexLock lock(&mu_);
  return disconnected_;
}

bool StatusCounter::Await(const int64_t* counter, int64_t n, absl::Duration timeout) {
  absl::MutexLock lock(&mu_);
  auto reached = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return *counter >= n; };
  return mu_.AwaitWithTimeout(absl::Condition(&reached), timeout);
}

}  // namespace test_support::bench
