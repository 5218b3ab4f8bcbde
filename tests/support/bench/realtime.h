#pragma once

// The realtime event road's benchmark parts: the events simulated devices
// push, and a SubscribeRealtimeLog reader over gRPC.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "orvelin/service/event/event.grpc.pb.h"
#include "support/simdev/sim_device.h"

namespace test_support::bench {

// The batch a device pushes over and over: `n` event records of `device`
// (IDs 1..n, code 0x1000, user "user").
std::vector<simdev::Bytes> EventBatch(uint32_t device, int n = 64);

// One SubscribeRealtimeLog stream read in a thread of its own until it has
// `want` events (0: until it ends), the call's `deadline` passes or it is
// destroyed. With `read` false the stream is opened and never read (a
// stalled subscriber).
class RealtimeSubscriber {
 public:
  using Clock = std::chrono::steady_clock;

  RealtimeSubscriber(ruvo::event::Event::Stub* stub, int32_t queue_size, const std::vector<uint32_t>& devices,
                     int64_t want, std::chrono::seconds deadline, bool read = true);
  ~RealtimeSubscriber();
  RealtimeSubscriber(const RealtimeSubscriber&) = delete;
  RealtimeSubscriber& operator=(const RealtimeSubscriber&) = delete;

  int64_t got() const { return got_.load(); }
  // Until every wanted event is in, nothing came for a second (the rest was
  // lost), or `deadline`; whether every wanted event came.
  bool Wait(Clock::time_point deadline) const;
  // When the last event was read.
  Clock::time_point last_at() const { return Clock::time_point(Clock::duration(last_at_.load())); }

 private:
  grpc::ClientContext ctx_;
  std::unique_ptr<grpc::ClientReader<ruvo::event::EventLog>> reader_;
  const int64_t want_;
  std::atomic<int64_t> got_{0};
  std::atomic<Clock::rep> last_at_{0};
  std::thread thread_;
};

}  // namespace test_support::bench
