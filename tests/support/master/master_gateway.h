#pragma once

// A gateway under a fake master, in-process with the production wiring: the
// process-wide device server (TCP and TLS on free loopback ports), the
// process-wide DeviceManager and service implementations, the gRPC API on a
// free port, and a master link over the same implementations toward a fake
// master (its own CA; the gateway's cert directory holds master_ca.crt,
// gateway.crt and gateway_key.pem). Simulated devices connect to the device
// server; the accept filter admits every device unless the caller sets
// another.
//
// The wiring of MasterFixture (tests) and of the master benchmark. One per
// process: the wiring is process-wide.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "gateway/config/config.h"
#include "gateway/master/client.h"
#include "gateway/master/dispatch.h"
#include "gateway/master/impls.h"
#include "gateway/startup.h"
#include "support/master/fake_master.h"
#include "support/service/certs.h"
#include "support/simdev/sim_device.h"
#include "util/queue/worker_pool.h"

namespace mastertest {

// `n` simulated devices with IDs from `first_id`, not recording what they
// receive; every second one over TLS when `half_tls`.
std::vector<simdev::Options> DeviceOptions(size_t n, uint32_t first_id, bool half_tls);

class MasterGateway {
 public:
  // Makes the certificates and the fake master and configures the gateway
  // (free ports, default time-outs without keep-alives); starts nothing.
  MasterGateway();
  // Stops the link, the gRPC server, the device server and the master.
  // Simulated devices should be gone before.
  ~MasterGateway();
  MasterGateway(const MasterGateway&) = delete;
  MasterGateway& operator=(const MasterGateway&) = delete;

  // Starts the gateway (gRPC API and device server, every device admitted)
  // and, unless `start_link` is false, the master link toward master() with
  // 200 ms between attempts.
  absl::Status Start(bool start_link = true);
  // Starts the master link toward `address` (stopping the one running);
  // `limits` as ClientDeps.
  void StartLink(const std::string& address, std::chrono::milliseconds pause,
                 const gateway::master::CommandLimits& limits = {});
  // The pool the link's commands run on from the next StartLink: at most
  // `max_threads` (so many commands in flight), threads ending after `idle`
  // without work. Default: the process's (kMaxRPCThreads, kCommandThreadIdle).
  void UseCommandPool(size_t max_threads, std::chrono::milliseconds idle);
  util::queue::WorkerPool& command_pool() { return *pool_; }
  // The link's session in progress, if any.
  std::shared_ptr<gateway::master::Session> session();
  void StopLink();

  // Dials the device server with a simulated device (on `pool`, the
  // devices' default event loop when null) and waits until the gateway
  // lists it as connected over TCP or TLS as `options.tls`.
  absl::StatusOr<std::unique_ptr<simdev::SimDevice>> ConnectDevice(simdev::Options options,
                                                                   std::chrono::milliseconds timeout,
                                                                   proto::socket::io::IoPool* pool = nullptr);
  // The same for many devices: every one dialled first, then all waited for.
  absl::StatusOr<std::vector<std::unique_ptr<simdev::SimDevice>>> ConnectDevices(
      const std::vector<simdev::Options>& options, std::chrono::milliseconds timeout,
      proto::socket::io::IoPool* pool = nullptr);

  uint16_t device_port(bool tls) const;
  const test_support::service::TempDir& dir() const { return dir_; }
  const MasterCerts& certs() const { return certs_; }
  FakeMaster& master() { return *master_; }
  gateway::config::GatewayConfig& config() { return config_; }
  // Set once Start has run.
  const gateway::master::Impls& impls() const { return impls_; }
  const gateway::master::Dispatcher& dispatcher() const { return *dispatcher_; }
  std::shared_ptr<grpc::Channel> channel() const { return channel_; }

 private:
  test_support::service::TempDir dir_;
  MasterCerts certs_;
  std::unique_ptr<FakeMaster> master_;
  gateway::config::GatewayConfig config_;
  gateway::master::Impls impls_;
  std::unique_ptr<gateway::master::Dispatcher> dispatcher_;
  std::unique_ptr<util::queue::WorkerPool> pool_;
  std::unique_ptr<gateway::master::DefaultMasterClient> client_;
  std::thread link_;
  std::unique_ptr<gateway::RunningGateway> gateway_;
  std::shared_ptr<grpc::Channel> channel_;
};

}  // namespace mastertest
