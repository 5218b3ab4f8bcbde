#pragma once

// Rounds of simulated devices that come and go at a real gateway process
// (support/bench/gateway_process.h): in each round every device dials with
// the accept filter open (one in four over TLS), a client switches
// monitoring on for all of them (EnableMonitoringMulti over the gRPC API) and
// then for each in turn, several commands in flight (EnableMonitoring
// through the master when the gateway has one, over the gRPC API
// otherwise), every device pushes its events, which a SubscribeRealtimeLog
// stream (and the master's log channel) read, then every device leaves. The
// devices leaving benchmark and its regression test drive the gateway so.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <grpcpp/grpcpp.h>

#include "orvelin/service/connect/connect.grpc.pb.h"
#include "orvelin/service/event/event.grpc.pb.h"
#include "support/bench/gateway_process.h"
#include "support/bench/realtime.h"
#include "support/bench/status_counter.h"
#include "support/master/fake_master.h"

namespace proto::socket::io {
class IoPool;
}  // namespace proto::socket::io

namespace test_support::bench {

struct RoundOptions {
  int devices = 5000;                    // IDs 1..devices, the same every round
  int64_t events = 32;                   // pushed by each device per round
  double events_per_second = 20;         // per device
  int commands_in_flight = 32;           // per-device commands at once
  proto::socket::io::IoPool* pool = nullptr;  // the devices' event loop (null: simdev's own)
};

struct RoundResult {
  bool all_in = false;     // every device reported connected on the status stream
  bool monitored = false;  // every monitoring command succeeded
  bool all_out = false;    // every device reported gone, or its connection closed
  // Devices the gateway still lists as connected after all have left: when
  // more devices leave at once than its connection-event queue holds (2,048)
  // while its event task is slow, the events beyond are dropped, and those
  // devices stay listed (and report no connection when they come back).
  int64_t unreported = 0;
  double connect_s = 0;    // from the first dial until all are reported connected
  double leave_s = 0;      // from the first close until all are reported gone (or closed)
  int64_t events = 0;      // delivered to the gRPC stream in this round
  bool ok() const { return all_in && monitored && all_out; }
};

class DeviceRounds {
 public:
  // Opens the accept filter, a status stream and a realtime stream over the
  // gateway's gRPC API (`channel`, connected) and, when it runs under
  // `master` (null: none), the master's log and status channels (as a master
  // subscribes when the link starts).
  DeviceRounds(const GatewayProcess& gateway, std::shared_ptr<grpc::Channel> channel, mastertest::FakeMaster* master,
               RoundOptions options);
  ~DeviceRounds();
  DeviceRounds(const DeviceRounds&) = delete;
  DeviceRounds& operator=(const DeviceRounds&) = delete;

  // Whether all of the set-up succeeded.
  bool ready() const { return ready_; }

  // One round; `at_peak` runs with every device connected and every event
  // delivered (or no more coming), just before the devices leave.
  RoundResult Run(const std::function<void()>& at_peak = {});

  // Events the gRPC stream has had in all.
  int64_t delivered() const { return log_->got(); }

 private:
  bool SubscribeMaster();
  bool EnableMonitoring();
  // Devices GetDeviceList shows as connected (-1 when it fails).
  int64_t ListedConnected();

  const GatewayProcess& gateway_;
  mastertest::FakeMaster* const master_;
  const RoundOptions options_;
  std::unique_ptr<ruvo::connect::Connect::Stub> connect_;
  std::unique_ptr<ruvo::event::Event::Stub> event_;
  std::unique_ptr<StatusCounter> status_;
  std::unique_ptr<RealtimeSubscriber> log_;
  bool ready_ = false;
};

}  // namespace test_support::bench
