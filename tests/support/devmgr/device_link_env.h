#pragma once

// A whole device side of the gateway for one test or benchmark: a fresh
// connection table and device link, the DeviceManager with its
// connection-event and reconnect tasks, the outgoing connector and the device
// server on free loopback ports, all over the process-wide device I/O pool.
// Nothing of it is shared with the process-wide singletons, so tests do not
// see each other's devices.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "absl/synchronization/mutex.h"
#include "proto/command/conn/conn_handler.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/queue/pending.h"
#include "proto/device/connect/connect_handler.h"
#include "proto/device/default_device_manager.h"
#include "proto/handler/accept/accept.h"
#include "proto/handler/packet/async_packet_handler.h"
#include "proto/handler/packet/direct_packet_handler.h"
#include "proto/server/device_server.h"
#include "proto/socket/connection/connection_handler.h"
#include "proto/socket/tcp/tcp_handler.h"

namespace devmgrtest {

using proto::device::Status;
using proto::device::StatusChange;
using proto::device::StatusQueue;

// Counts running receive loops so that the environment can wait for them.
class CountingLoop final : public proto::handler::packet::AsyncPacketHandler {
 public:
  explicit CountingLoop(proto::handler::packet::AsyncPacketHandler& inner) : inner_(inner) {}
  void Run(const proto::socket::connection::ConnPtr& conn, uint32_t device_id,
           std::function<void()> on_end) override;
  void Track(int delta);
  // Receive loops plus accepts still being decided.
  int running();
  // Waits until nothing is running; false after `timeout`.
  bool AwaitIdle(absl::Duration timeout);

 private:
  proto::handler::packet::AsyncPacketHandler& inner_;
  absl::Mutex mu_;
  int running_ ABSL_GUARDED_BY(mu_) = 0;
};

struct EnvOptions {
  int64_t reconnect_interval_ms = 200;
};

class DeviceLinkEnv {
 public:
  explicit DeviceLinkEnv(EnvOptions options = {});
  ~DeviceLinkEnv();

  uint16_t port(bool tls) const;

  // A status subscription of the manager (capacity 1024).
  std::shared_ptr<StatusQueue> Subscribe();
  // Waits for the next change of `device_id` on `queue`, skipping others.
  static std::optional<StatusChange> NextChange(StatusQueue& queue, uint32_t device_id,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `device_id` is listed with `status` (nullopt: not listed).
  bool AwaitEntry(uint32_t device_id, std::optional<Status> status,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

  proto::socket::connection::DefaultConnectionHandler table;
  proto::command::queue::PendingTable pending;
  proto::socket::tcp::DefaultTCPHandler tcp{table, pending};
  proto::command::packet::DefaultCmdPacketHandler packets{tcp, pending};
  proto::command::packet::DefaultAsyncCmdHandler async{packets};
  proto::command::packet::DefaultSyncCmdHandler sync{packets};
  proto::command::conn::DefaultConnHandler conn_cmd{packets, sync, async};
  proto::handler::packet::DefaultDirectPacketHandler direct{conn_cmd, nullptr, nullptr};
  proto::handler::packet::DefaultAsyncPacketHandler raw_loop{tcp, table, direct, conn_cmd, pending};
  CountingLoop loop{raw_loop};
  proto::device::LinkConnTable conn_table{table};
  proto::device::connect::DefaultConnectHandler connector;
  std::unique_ptr<proto::device::DefaultDeviceManager> manager;
  std::unique_ptr<proto::handler::accept::AcceptDeps> accept_deps;
  std::unique_ptr<proto::server::DefaultDeviceServer> server;
};

}  // namespace devmgrtest
