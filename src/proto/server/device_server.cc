/*
 * Runs the device server's TCP and TLS listeners on an asio io_context and hands each accepted
 * socket to one stored handler, together with whether it came in on the TLS port. Start opens the
 * TCP listener, then the TLS one, each through Listen, and starts an accept chain on each with
 * AcceptNext. Each chain runs on its listener's strand. The mutex guards the listener pointers,
 * the handler and the count of running chains. Stop closes the listeners through posts to their
 * strands and then waits for that count to reach zero, so the io_context has to keep running on
 * another thread while Stop waits.
 */
#include "proto/server/device_server.h"

#include <chrono>
#include <utility>

#include "absl/strings/str_format.h"
#include "util/err/error.h"
#include "util/err/os_error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::server {

using util::fmt::V;

// The acceptor and the retry timer are bound to the listener's strand, so accept completions,
// retries and CloseListener's closing never overlap; `stopping` is only read and written there.
struct DefaultDeviceServer::Listener {
  Listener(asio::io_context& io, bool is_tls)
      : strand(asio::make_strand(io)), acceptor(strand), retry(strand), tls(is_tls) {}
  const char* kind() const { return tls ? "SSL" : "TCP"; }

  asio::strand<asio::io_context::executor_type> strand;
  asio::ip::tcp::acceptor acceptor;
  asio::steady_timer retry;
  const bool tls;
  int port = 0;
  bool stopping = false;  // on the strand
};

std::string RemoteAddressText(const asio::ip::tcp::endpoint& peer) {
  asio::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

DefaultDeviceServer::DefaultDeviceServer(asio::io_context& io, Options options)
    : io_(io), options_(std::move(options)) {}

DefaultDeviceServer::~DefaultDeviceServer() { Stop(); }

absl::Status DefaultDeviceServer::Start(int tcp_port, int tls_port, AcceptHandler handler) {
  util::log::WithFields({{"tcp", V(tcp_port)}, {"tls", V(tls_port)}})
      .Infof("Starting the device server...");
  // A missing tls_ready callback counts as not ready, which makes Start fail only after the TCP
  // listener is already accepting.
  bool tls_ready = options_.tls_ready && options_.tls_ready();
  {
    absl::MutexLock lock(&mu_);
    // A repeated Start first closes the listeners of the earlier call; their chains end on their
    // own strands.
    for (std::shared_ptr<Listener>* open : {&tcp_, &tls_}) {
      if (*open) {
        util::log::WarningLogger.Printf("Close the existing listener first");
        CloseListener(*open);
        open->reset();
      }
    }
    // Running chains copy the handler under this lock for every connection, so a chain that is
    // still running from an earlier Start uses the new handler.
    handler_ = std::move(handler);
  }

  absl::StatusOr<std::shared_ptr<Listener>> tcp = Listen(tcp_port, false);
  if (!tcp.ok()) {
    absl::Status err = util::err::Wrap(tcp.status(), "Cannot start the TCP server");
    util::log::ErrorLogger.Printf("%s", V(err));
    return err;
  }
  {
    absl::MutexLock lock(&mu_);
    tcp_ = *tcp;
  }
  AcceptNext(*tcp);

  absl::StatusOr<std::shared_ptr<Listener>> tls =
      tls_ready ? Listen(tls_port, true)
                : absl::StatusOr<std::shared_ptr<Listener>>(
                      util::err::Error("No TLS configuration for devices"));
  if (!tls.ok()) {
    absl::Status err = util::err::Wrap(tls.status(), "Cannot start the SSL server");
    util::log::ErrorLogger.Printf("%s", V(err));
    return err;
  }
  {
    absl::MutexLock lock(&mu_);
    tls_ = *tls;
  }
  AcceptNext(*tls);

  if (options_.on_started) {
    options_.on_started();
  }
  return absl::OkStatus();
}

absl::StatusOr<std::shared_ptr<DefaultDeviceServer::Listener>> DefaultDeviceServer::Listen(
    int port, bool tls) {
  auto listener = std::make_shared<Listener>(io_, tls);
  asio::error_code ec;
  // `op` names the last step tried so that the error says where listening failed, e.g. "listen tcp
  // :8080: bind: ...".
  const char* op = "socket";
  // All interfaces: IPv6 with IPv4 mapped in when the host has IPv6,
  // otherwise IPv4 alone.
  for (asio::ip::tcp protocol : {asio::ip::tcp::v6(), asio::ip::tcp::v4()}) {
    asio::ip::tcp::acceptor& acceptor = listener->acceptor;
    ec.clear();
    if (acceptor.is_open()) {
      acceptor.close();
    }
    op = "socket";
    acceptor.open(protocol, ec);
    if (ec) {
      continue;
    }
    if (protocol == asio::ip::tcp::v6()) {
      // Turning off v6_only lets the IPv6 socket accept IPv4 peers too; a failure here is ignored
      // and cleared so that it does not abort the attempt.
      acceptor.set_option(asio::ip::v6_only(false), ec);
      ec.clear();
    }
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    op = "bind";
    acceptor.bind(asio::ip::tcp::endpoint(protocol, static_cast<uint16_t>(port)), ec);
    if (!ec) {
      op = "listen";
      acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (!ec) {
      // The port is read back so that port 0 yields the port the system chose, which tcp_port()
      // and tls_port() report.
      listener->port = acceptor.local_endpoint().port();
      return listener;
    }
    // Only a missing IPv6 stack is worth the IPv4 attempt.
    if (ec != asio::error::address_family_not_supported) {
      break;
    }
  }
  return util::err::Error(absl::StrFormat("listen tcp :%d: %s: %s", port, op, util::err::ErrnoText(ec.value())));
}

void DefaultDeviceServer::AcceptNext(const std::shared_ptr<Listener>& listener) {
  {
    absl::MutexLock lock(&mu_);
    // The chain is counted before it is posted, so Stop cannot see zero while a chain is queued
    // but has not run yet.
    ++running_chains_;
  }
  asio::post(listener->strand, [this, listener] {
    util::log::InfoLogger.Printf("Start accepting %s cocnnections", listener->kind());
    // Every pending completion handler holds a copy of Loop, and so a reference to the listener;
    // the listener lives until its chain ends, even after Stop resets the server's pointer.
    struct Loop {
      DefaultDeviceServer* server;
      std::shared_ptr<Listener> listener;
      void operator()() const {
        // The stopping check is the chain's only exit; ChainEnded balances the count taken in
        // AcceptNext.
        if (listener->stopping) {
          util::log::InfoLogger.Printf("Stop accepting %s cocnnections", listener->kind());
          server->ChainEnded();
          return;
        }
        // With socket_context set, accepted sockets are bound to that context instead of io_.
        asio::io_context& target =
            server->options_.socket_context ? server->options_.socket_context() : server->io_;
        listener->acceptor.async_accept(
            target,
            [loop = *this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
              loop.Accepted(ec, std::move(socket));
            });
      }
      void Accepted(const asio::error_code& ec, asio::ip::tcp::socket socket) const {
        // After CloseListener, the pending accept completes with an error; going back through
        // operator() ends the chain without logging that error.
        if (listener->stopping) {
          (*this)();
          return;
        }
        if (!ec) {
          asio::error_code peer_ec;
          asio::ip::tcp::endpoint peer = socket.remote_endpoint(peer_ec);
          util::log::WithField("raddr", peer_ec ? std::string() : RemoteAddressText(peer))
              .Infof("Accept a %s connection", listener->kind());
          AcceptHandler handler;
          {
            absl::MutexLock lock(&server->mu_);
            // The handler is copied under the lock and called outside it, so it may call back into
            // the server.
            handler = server->handler_;
          }
          // The handler runs on the listener's strand; the next accept is only posted after it
          // returns.
          handler(std::move(socket), listener->tls);
          (*this)();
          return;
        }
        // Out of descriptors or buffers, or a peer that gave up: accepting
        // goes on once the pause is over.
        util::log::ErrorLogger.Printf("Cannot accept a %s connection: %s", listener->kind(),
                                      ec.message());
        // The retry timer is on the same strand; CloseListener cancels it, the wait completes, and
        // the loop then sees `stopping` and ends.
        listener->retry.expires_after(std::chrono::nanoseconds(
            absl::ToInt64Nanoseconds(server->options_.accept_retry_pause)));
        listener->retry.async_wait([loop = *this](const asio::error_code&) { loop(); });
      }
    };
    Loop{this, listener}();
  });
}

void DefaultDeviceServer::CloseListener(const std::shared_ptr<Listener>& listener) {
  asio::post(listener->strand, [listener] {
    // `stopping` is set before the acceptor is closed, so the completions that the close triggers
    // end the chain.
    listener->stopping = true;
    asio::error_code ignored;
    listener->acceptor.close(ignored);
    listener->retry.cancel();
  });
}

void DefaultDeviceServer::ChainEnded() {
  absl::MutexLock lock(&mu_);
  --running_chains_;
}

void DefaultDeviceServer::Stop() {
  absl::MutexLock lock(&mu_);
  for (std::shared_ptr<Listener>* open : {&tcp_, &tls_}) {
    if (*open) {
      CloseListener(*open);
      open->reset();
    }
  }
  // Await releases mu_ while it waits, so ChainEnded can take the lock and decrement the count.
  auto ended = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return running_chains_ == 0; };
  mu_.Await(absl::Condition(&ended));
}

int DefaultDeviceServer::tcp_port() const {
  absl::MutexLock lock(&mu_);
  return tcp_ ? tcp_->port : 0;
}

int DefaultDeviceServer::tls_port() const {
  absl::MutexLock lock(&mu_);
  return tls_ ? tls_->port : 0;
}

// Returns the local IPv4 address that the routing table selects for reaching a public address, or
// nullopt when any step fails.
std::optional<asio::ip::address> GetOutboundIP() {
  // Connecting a UDP socket only selects the route; no datagram is sent.
  asio::io_context io;
  asio::ip::udp::socket socket(io);
  asio::error_code ec;
  socket.open(asio::ip::udp::v4(), ec);
  if (!ec) {
    socket.connect(asio::ip::udp::endpoint(asio::ip::make_address_v4("8.8.8.8"), 80), ec);
  }
  asio::ip::udp::endpoint local;
  if (!ec) {
    local = socket.local_endpoint(ec);
  }
  if (ec) {
    util::log::ErrorLogger.Printf("Cannot find local IP: %s", ec.message());
    return std::nullopt;
  }
  return local.address();
}

}  // namespace proto::server
