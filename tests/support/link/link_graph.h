#pragma once

// The device link wired for one test: fresh connection and pending tables,
// the writers, the command transport, the connection commands, the receive
// loop and dispatch, over the process-wide device I/O pool. It also plays
// the part of the device server in miniature: it listens on 127.0.0.1 (TCP
// and TLS, ports chosen by the system), registers every accepted socket,
// runs the handshake, identifies the device and starts its receive loop; and
// it dials devices that listen.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "absl/status/statusor.h"
#include "proto/command/conn/conn_handler.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/queue/pending.h"
#include "proto/handler/packet/async_packet_handler.h"
#include "proto/handler/packet/direct_packet_handler.h"
#include "proto/socket/connection/connection_handler.h"
#include "proto/socket/tcp/tcp_handler.h"
#include "support/simdev/sim_device.h"
#include "util/queue/queue.h"

namespace proto::socket::io {
class IoPool;
}  // namespace proto::socket::io

namespace linktest {

using proto::socket::connection::ConnPtr;

struct EstablishedDevice {
  ConnPtr conn;
  proto::socket::connection::SystemInfo info;
  proto::socket::connection::KXHandshake handshake;
};

class LinkGraph {
 public:
  LinkGraph(std::shared_ptr<proto::handler::packet::NotifyEventHandler> events = nullptr,
            std::shared_ptr<proto::handler::packet::ServerRequestHandler> server = nullptr);
  ~LinkGraph();  // closes listeners and connections and waits for their loops

  uint16_t tcp_port() const { return tcp_port_; }
  uint16_t tls_port() const { return tls_port_; }
  uint16_t port(bool tls) const { return tls ? tls_port_ : tcp_port_; }

  // The next device that connected and passed the handshake (or the error of
  // one that failed it).
  absl::StatusOr<EstablishedDevice> NextDevice(std::chrono::milliseconds timeout);
  // Dials a device listening on 127.0.0.1:`port` and establishes it.
  absl::StatusOr<EstablishedDevice> Dial(uint16_t port, bool tls);
  // Connects a simulated device to the TCP or TLS listener and waits until
  // it has passed the handshake and been identified. `pool`: the device's
  // event loop (null: the shared simulated network's).
  absl::StatusOr<std::unique_ptr<simdev::SimDevice>> ConnectDevice(simdev::Options options,
                                                                    std::chrono::milliseconds timeout,
                                                                    proto::socket::io::IoPool* pool = nullptr);

  proto::socket::connection::DefaultConnectionHandler table;
  proto::command::queue::PendingTable pending;
  proto::socket::tcp::DefaultTCPHandler tcp{table, pending};
  proto::command::packet::DefaultCmdPacketHandler packets{tcp, pending};
  proto::command::packet::DefaultAsyncCmdHandler async{packets};
  proto::command::packet::DefaultSyncCmdHandler sync{packets};
  proto::command::conn::DefaultConnHandler conn_cmd{packets, sync, async};
  proto::handler::packet::DefaultDirectPacketHandler direct;
  proto::handler::packet::DefaultAsyncPacketHandler loop{tcp, table, direct, conn_cmd, pending};

 private:
  using Result = absl::StatusOr<EstablishedDevice>;
  struct Listener;
  void Accept(const std::shared_ptr<Listener>& l);
  // Registers a new connection (an error: none could be made), runs its
  // handshake and then its receive loop.
  void Establish(absl::StatusOr<ConnPtr> created, bool tls, std::function<void(Result)> done);
  void Track(int delta);

  std::shared_ptr<Listener> tcp_listener_;
  std::shared_ptr<Listener> tls_listener_;
  uint16_t tcp_port_ = 0;
  uint16_t tls_port_ = 0;
  util::queue::Queue<Result> accepted_{1 << 16};

  std::mutex mu_;
  std::condition_variable cv_;
  int busy_ = 0;  // handshakes in progress and loops running
  std::vector<ConnPtr> conns_;
};

}  // namespace linktest
