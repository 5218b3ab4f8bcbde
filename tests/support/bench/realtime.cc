/*
 * Builds the event records that simulated devices push, and reads a SubscribeRealtimeLog stream on
 * its own thread. The reader thread alone writes got_ and last_at_, and got() and Wait only read
 * them. The destructor cancels the call before joining, so a reader blocked in Read returns.
 */
#include "support/bench/realtime.h"

#include "support/event/event_bytes.h"

namespace test_support::bench {

using namespace std::chrono_literals;

std::vector<simdev::Bytes> EventBatch(uint32_t device, int n) {
  std::vector<simdev::Bytes> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(eventtest::Record(eventtest::Event(static_cast<uint32_t>(i + 1), device, 0x1000, "user")));
  }
  return out;
}

RealtimeSubscriber::RealtimeSubscriber(ruvo::event::Event::Stub* stub, int32_t queue_size,
                                       const std::vector<uint32_t>& devices, int64_t want,
                                       std::chrono::seconds deadline, bool read)
    : want_(want) {
  ruvo::event::SubscribeRealtimeLogRequest req;
  req.set_queuesize(queue_size);
  for (uint32_t d : devices) {
    req.add_deviceids(d);
  }
  ctx_.set_deadline(std::chrono::system_clock::now() + deadline);
  reader_ = stub->SubscribeRealtimeLog(&ctx_, req);
  // Blocks until the server has sent the stream's initial metadata.
  reader_->WaitForInitialMetadata();
  if (read) {
    thread_ = std::thread([this] {
      ruvo::event::EventLog log;
      // Stops at want events (never when want is 0), or when Read fails because the stream ended,
      // was cancelled or passed its deadline.
      while ((want_ == 0 || got_.load() < want_) && reader_->Read(&log)) {
        last_at_.store(Clock::now().time_since_epoch().count());
        got_.fetch_add(1);
      }
    });
  }
}

RealtimeSubscriber::~RealtimeSubscriber() {
  // Cancelling first makes a pending Read return false; without it the join could block until the
  // deadline.
  ctx_.TryCancel();
  if (thread_.joinable()) {
    thread_.join();
  }
  reader_->Finish().IgnoreError();
}

bool RealtimeSubscriber::Wait(Clock::time_point deadline) const {
  int64_t seen = -1;
  auto progress_at = Clock::now();
  while (got_.load() < want_ && Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    if (got_.load() != seen) {
      seen = got_.load();
      progress_at = Clock::now();
    } else if (Clock::now() - progress_at > 1s) {
      break;
    }
  }
  // With want of 0 this is true at once.
  return got_.load() >= want_;
}

}  // namespace test_support::bench
