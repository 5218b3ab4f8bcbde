#pragma once

// A Connect.SubscribeStatus stream read in a thread of its own, counting the
// connections and disconnections it reports: benchmarks and tests that drive
// thousands of devices wait on it instead of polling the device list.

#include <cstdint>
#include <memory>
#include <thread>

#include <grpcpp/grpcpp.h>

#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "orvelin/service/connect/connect.grpc.pb.h"

namespace test_support::bench {

class StatusCounter {
 public:
  StatusCounter(ruvo::connect::Connect::Stub& stub, int32_t queue_size);
  ~StatusCounter();  // cancels the stream and joins its reader
  StatusCounter(const StatusCounter&) = delete;
  StatusCounter& operator=(const StatusCounter&) = delete;

  // Until `n` connected statuses (TCP_CONNECTED or TLS_CONNECTED), or
  // DISCONNECTED statuses, have been counted in all; whether they were.
  bool AwaitConnected(int64_t n, absl::Duration timeout) { return Await(&connected_, n, timeout); }
  bool AwaitDisconnected(int64_t n, absl::Duration timeout) { return Await(&disconnected_, n, timeout); }
  int64_t connected();
  int64_t disconnected();

 private:
  bool Await(const int64_t* counter, int64_t n, absl::Duration timeout);

  grpc::ClientContext ctx_;
  std::unique_ptr<grpc::ClientReader<ruvo::connect::StatusChange>> reader_;
  absl::Mutex mu_;
  int64_t connected_ ABSL_GUARDED_BY(mu_) = 0;
  int64_t disconnected_ ABSL_GUARDED_BY(mu_) = 0;
  std::thread thread_;
};

}  // namespace test_support::bench
