#include "support/link/link_graph.h"

#include <future>

#include "asio/post.hpp"
#include "asio/strand.hpp"
#include "support/link/test_certs.h"
#include "proto/config/config.h"
#include "proto/crypto/server/tls_config.h"
#include "proto/socket/connection/connection.h"
#include "proto/socket/io/io_pool.h"

namespace linktest {

using proto::socket::connection::ConnectionEvent;
using proto::socket::connection::ConnectionEventType;
using proto::socket::connection::Connection;

namespace {

// A connection over an accepted or dialled socket, TLS with the test
// certificates when `tls`.
absl::StatusOr<ConnPtr> NewConnection(asio::ip::tcp::socket socket, bool tls) {
  std::shared_ptr<const proto::crypto::server::TlsConfig> config;
  if (tls) {
    // Built once, on the first TLS connection, and shared by every later one, accepted or dialled;
    // plain TCP leaves config null.
    static auto server = proto::crypto::server::TlsConfig::FromPem(GetTestCerts().cert_pem, GetTestCerts().key_pem);
    config = *server;
  }
  return Connection::Create(std::move(socket), config, proto::config::DeviceTimeoutConfig().CmdTimeout);
}

}  // namespace

struct LinkGraph::Listener {
  // The acceptor is bound to its own strand, so accept handlers and the destructor's close, all
  // run on that strand, never overlap.
  explicit Listener(asio::io_context& io, bool is_tls) : strand(asio::make_strand(io)), acceptor(strand), tls(is_tls) {}
  asio::strand<asio::io_context::executor_type> strand;
  asio::ip::tcp::acceptor acceptor;
  bool tls;
};

LinkGraph::LinkGraph(std::shared_ptr<proto::handler::packet::NotifyEventHandler> events,
                     std::shared_ptr<proto::handler::packet::ServerRequestHandler> server)
    : direct(conn_cmd, std::move(events), std::move(server)) {
  auto& io = proto::socket::io::GetIoPool().context();
  // Port 0 lets the system pick; the port read back from local_endpoint is what tcp_port and
  // tls_port report.
  for (bool tls : {false, true}) {
    auto l = std::make_shared<Listener>(io, tls);
    l->acceptor.open(asio::ip::tcp::v4());
    l->acceptor.set_option(asio::socket_base::reuse_address(true));
    l->acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
    l->acceptor.listen(asio::socket_base::max_listen_connections);
    (tls ? tls_port_ : tcp_port_) = l->acceptor.local_endpoint().port();
    (tls ? tls_listener_ : tcp_listener_) = l;
    asio::post(l->strand, [this, l] { Accept(l); });
  }
}

LinkGraph::~LinkGraph() {
  for (auto& l : {tcp_listener_, tls_listener_}) {
    std::promise<void> closed;
    // Closing on the strand and waiting means no accept handler of this listener runs once the
    // wait returns; the wait also keeps the reference captures valid.
    asio::post(l->strand, [&] {
      std::error_code ec;
      l->acceptor.close(ec);
      closed.set_value();
    });
    closed.get_future().wait();
  }
  std::vector<ConnPtr> conns;
  {
    std::lock_guard lock(mu_);
    // Copied under the lock and closed outside it, because the loops' end callbacks call Track,
    // which takes mu_.
    conns = conns_;
  }
  for (auto& c : conns) {
    c->Close("test ends");
  }
  std::unique_lock lock(mu_);
  // Waits at most ten seconds for every counted handshake and loop to end; after that the
  // destructor returns regardless.
  cv_.wait_for(lock, std::chrono::seconds(10), [&] { return busy_ == 0; });
}

void LinkGraph::Track(int delta) {
  std::lock_guard lock(mu_);
  busy_ += delta;
  cv_.notify_all();
}

void LinkGraph::Accept(const std::shared_ptr<Listener>& l) {
  l->acceptor.async_accept(proto::socket::io::GetIoPool().context(),
                           [this, l](std::error_code ec, asio::ip::tcp::socket socket) {
                             // Any error, including the one the destructor's close gives, ends
                             // this listener's accept chain: Accept is not called again.
                             if (ec) {
                               return;  // closed
                             }
                             // The outcome, device or failure, goes to accepted_ for NextDevice;
                             // Accept is re-armed at once, so handshakes of several sockets may
                             // overlap.
                             Establish(NewConnection(std::move(socket), l->tls), l->tls,
                                       [this](Result r) { accepted_.TrySend(std::move(r)); });
                             Accept(l);
                           });
}

void LinkGraph::Establish(absl::StatusOr<ConnPtr> created, bool tls, std::function<void(Result)> done) {
  if (!created.ok()) {
    return done(created.status());
  }
  ConnPtr conn = *created;
  proto::socket::connection::KXHandshake record;
  // A plain connection's key from AddNotSecured goes into the handshake record; a TLS connection
  // sends the record as default-constructed.
  if (tls) {
    if (auto s = table.Add(conn); !s.ok()) {
      return done(s);
    }
  } else {
    auto key = table.AddNotSecured(conn);
    if (!key.ok()) {
      return done(key.status());
    }
    record.Key = *key;
  }
  {
    std::lock_guard lock(mu_);
    conns_.push_back(conn);
    // Counted before the handshake, so the destructor waits for it; this one count is released on
    // handshake failure or when the receive loop ends.
    ++busy_;
  }
  conn_cmd.HandshakeAsync(conn, record, [this, conn, tls, done = std::move(done)](
                                            absl::StatusOr<proto::command::conn::HandshakeResult> r) {
    if (!r.ok()) {
      // A failed handshake leaves the connection in conns_, so the destructor still closes it.
      table.Delete(conn);
      Track(-1);
      return done(r.status());
    }
    // Info and handshake are stored before the connected event and the loop, so both see the
    // identified device.
    table.SetDeviceInfo(conn, r->info).IgnoreError();
    table.SetHandshake(conn, r->handshake).IgnoreError();
    table.NotifyConnectionEvent(
        {r->info.ID, tls ? ConnectionEventType::TLS_CONNECTED : ConnectionEventType::TCP_CONNECTED});
    loop.Run(conn, r->info.ID, [this] { Track(-1); });
    // Runs after the loop has started: for an accepted socket it queues the device, for Dial it
    // fulfils the waiting promise.
    done(EstablishedDevice{conn, r->info, r->handshake});
  });
}

absl::StatusOr<EstablishedDevice> LinkGraph::NextDevice(std::chrono::milliseconds timeout) {
  auto [status, item] = accepted_.ReceiveFor(timeout);
  // Any outcome other than an item, a timeout included, is reported as DeadlineExceeded.
  if (status != util::queue::RecvStatus::kItem) {
    return absl::DeadlineExceededError("no device connected in time");
  }
  return std::move(*item);
}

absl::StatusOr<EstablishedDevice> LinkGraph::Dial(uint16_t port, bool tls) {
  asio::ip::tcp::socket socket(proto::socket::io::GetIoPool().context());
  std::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) {
    return absl::UnavailableError(ec.message());
  }
  std::promise<Result> result;
  Establish(NewConnection(std::move(socket), tls), tls, [&](Result r) { result.set_value(std::move(r)); });
  // Blocks until Establish calls done, which keeps the reference capture of result valid.
  return result.get_future().get();
}

absl::StatusOr<std::unique_ptr<simdev::SimDevice>> LinkGraph::ConnectDevice(simdev::Options options,
                                                                              std::chrono::milliseconds timeout,
                                                                              proto::socket::io::IoPool* pool) {
  auto sim = std::make_unique<simdev::SimDevice>(options, pool);
  if (absl::Status s = sim->Connect(port(options.tls)); !s.ok()) {
    return s;
  }
  // The established device taken from the queue is only checked and then dropped; the caller gets
  // the simulated device.
  if (absl::StatusOr<EstablishedDevice> gw = NextDevice(timeout); !gw.ok()) {
    return gw.status();
  }
  return sim;
}

}  // namespace linktest
