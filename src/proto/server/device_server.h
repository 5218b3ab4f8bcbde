#pragma once

// The device server: a plain TCP listener and a TLS listener on all
// interfaces, each with its own accept chain on the device I/O context. Every
// accepted socket goes to the accept handler with the kind of its listener;
// for TLS the socket is handed over before any TLS traffic (the handler runs
// the TLS handshake).
//
// An accept failure (too many open files, an aborted connection, no buffer
// space) is logged and accepting resumes after a short pause: a listener stops
// accepting only when the server is stopped.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "asio.hpp"

namespace proto::server {

// Runs for each accepted socket on an I/O thread; must not block.
using AcceptHandler = std::function<void(asio::ip::tcp::socket socket, bool tls)>;

// The remote address text of a peer: its host address without port, an
// IPv4-mapped IPv6 address in dotted IPv4 form, IPv6 without brackets.
std::string RemoteAddressText(const asio::ip::tcp::endpoint& peer);

class DefaultDeviceServer {
 public:
  struct Options {
    // Whether the TLS listener may open (a device TLS configuration exists).
    std::function<bool()> tls_ready;
    // Called once by Start after both listeners are open: starts the
    // connection-event task.
    std::function<void()> on_started;
    absl::Duration accept_retry_pause = absl::Milliseconds(200);
    // The context each accepted socket is placed on (its connection's event
    // loop); unset: the server's own.
    std::function<asio::io_context&()> socket_context;
  };

  DefaultDeviceServer(asio::io_context& io, Options options);
  ~DefaultDeviceServer();
  DefaultDeviceServer(const DefaultDeviceServer&) = delete;
  DefaultDeviceServer& operator=(const DefaultDeviceServer&) = delete;

  // Opens both listeners (port 0 picks a free port) and starts accepting.
  // Errors: "Cannot start the TCP server: ..." or "Cannot start the SSL
  // server: ..." (the TCP listener then stays open). A second Start closes
  // the listeners of the first.
  absl::Status Start(int tcp_port, int tls_port, AcceptHandler handler);

  // Closes the listeners and waits until their accept chains have ended.
  // Established connections are not touched. Must not run on an I/O thread.
  void Stop();

  // The bound ports (0 when the listener is not open).
  int tcp_port() const;
  int tls_port() const;

 private:
  struct Listener;

  absl::StatusOr<std::shared_ptr<Listener>> Listen(int port, bool tls);
  void AcceptNext(const std::shared_ptr<Listener>& listener);
  void CloseListener(const std::shared_ptr<Listener>& listener);
  void ChainEnded();

  asio::io_context& io_;
  const Options options_;
  AcceptHandler handler_;

  mutable absl::Mutex mu_;
  std::shared_ptr<Listener> tcp_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<Listener> tls_ ABSL_GUARDED_BY(mu_);
  int running_chains_ ABSL_GUARDED_BY(mu_) = 0;
};

// The local address of the route to a public address, learnt from a
// connected UDP socket (nothing is sent); nullopt, after logging "Cannot find
// local IP: <cause>", when there is no route.
std::optional<asio::ip::address> GetOutboundIP();

}  // namespace proto::server
