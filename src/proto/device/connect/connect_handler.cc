/*
 * Dials a device and brings its connection into service. The steps are: resolve the address, open
 * a TCP socket from the configured local IP and wrap it in a Connection. Next it optionally runs
 * the TLS handshake with the gateway as server, registers the connection and runs the device
 * handshake. It then checks the stated ID, stores identity and handshake, announces the connection
 * event and hands the connection to async_handler_.Run. Each failing step logs one wrapped error
 * and returns it. Failures after registration delete the connection through conn_handler_; earlier
 * ones close it or drop the socket. Dial blocks the calling thread throughout.
 */
#include "proto/device/connect/connect_handler.h"

#include <utility>

#include "absl/strings/str_format.h"
#include "asio/post.hpp"
#include "proto/config/config.h"
#include "proto/socket/connection/connection.h"
#include "proto/socket/io/await.h"
#include "proto/socket/io/io_pool.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::device::connect {

namespace conn_ns = ::proto::socket::connection;
using util::err::Wrap;
using util::fmt::V;

namespace {

// "host:port" (the host may be a bracketed IPv6 address) into its parts.
std::pair<std::string, std::string> SplitHostPort(const std::string& address) {
  // The split is at the last colon, so a bracketed IPv6 host keeps its inner colons: "[::1]:51212"
  // gives host "::1" and port "51212". Text with no colon becomes the host, with an empty port.
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    return {address, ""};
  }
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return {host, address.substr(colon + 1)};
}

absl::StatusOr<asio::ip::tcp::resolver::results_type> Resolve(const std::string& address) {
  auto [host, port] = SplitHostPort(address);
  // A private io_context makes the resolve a plain blocking call on this thread.
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  asio::error_code ec;
  auto results = resolver.resolve(host, port, ec);
  // An empty result without an error is turned into host_not_found, so callers need only test the
  // status.
  if (!ec && results.empty()) {
    ec = asio::error::host_not_found;
  }
  if (ec) {
    return util::err::Error(absl::StrFormat("address %s: %s", util::conv::CutForText(address), ec.message()));
  }
  return results;
}

// The local end of a dial: device_server.ip with any port, resolved anew at
// each use; none (the system chooses) when empty or not resolvable.
std::optional<asio::ip::address> LocalAddress() {
  const std::string ip = proto::config::DeviceServerConfig().IP;
  if (ip.empty()) {
    return std::nullopt;
  }
  asio::error_code ec;
  // Only a literal IP is accepted here; a host name fails, and the dial falls back to a source
  // address the system chooses.
  asio::ip::address address = asio::ip::make_address(ip, ec);
  if (ec) {
    util::log::ErrorLogger.Printf("Cannot resolve the server address: %s",
                                  V(util::err::Error(absl::StrFormat("address %s: %s", ip, ec.message()))));
    return std::nullopt;
  }
  return address;
}

// Opens the TCP connection (blocking; the system's connect time-out applies).
absl::StatusOr<asio::ip::tcp::socket> OpenSocket(const asio::ip::tcp::resolver::results_type& targets,
                                                 const std::optional<asio::ip::address>& local) {
  asio::ip::tcp::socket socket(proto::socket::io::GetIoPool().context());
  // Starts as host_not_found so an empty target list reports that; otherwise the error of the last
  // target tried is returned.
  asio::error_code ec = asio::error::host_not_found;
  for (const auto& target : targets) {
    asio::ip::tcp::endpoint remote = target.endpoint();
    // Closing first discards the socket of the previous failed target before a socket is opened
    // for this target's protocol.
    socket.close(ec);
    socket.open(remote.protocol(), ec);
    if (ec) {
      continue;
    }
    // The local address is bound only to targets of the same family. For example, an IPv4 source
    // is not bound for an IPv6 target, which then gets a source the system chooses. Port 0 lets
    // the system pick the port.
    if (local && local->is_v4() == remote.address().is_v4()) {
      socket.bind({*local, 0}, ec);
      if (ec) {
        continue;
      }
    }
    socket.connect(remote, ec);
    if (!ec) {
      return socket;
    }
  }
  return util::err::Error(ec.message());
}

}  // namespace

absl::StatusOr<DialResult> DefaultConnectHandler::Connect(const std::string& address,
                                                          std::optional<uint32_t> expected_id) {
  return Dial(address, false, expected_id);
}

absl::StatusOr<DialResult> DefaultConnectHandler::ConnectSSL(const std::string& address,
                                                             std::optional<uint32_t> expected_id) {
  return Dial(address, true, expected_id);
}

absl::StatusOr<DialResult> DefaultConnectHandler::Dial(const std::string& address, bool tls,
                                                       std::optional<uint32_t> expected_id) {
  auto fail = [](absl::Status cause, const char* context) {
    absl::Status err = Wrap(cause, context);
    util::log::ErrorLogger.Printf("%s", V(err));
    return err;
  };
  absl::StatusOr<asio::ip::tcp::resolver::results_type> targets = Resolve(address);
  if (!targets.ok()) {
    return fail(targets.status(), "Cannot resolve the device address");
  }
  std::optional<asio::ip::address> local = LocalAddress();
  const std::string local_text = local ? local->to_string() + ":0" : std::string("<nil>");
  if (tls) {
    util::log::TraceLogger.Printf("Trying to connect SSL to %s from %s", util::conv::CutForText(address), local_text);
  } else {
    util::log::TraceLogger.Printf("Trying to connect to %s from %s", util::conv::CutForText(address), local_text);
  }
  absl::StatusOr<asio::ip::tcp::socket> socket = OpenSocket(*targets, local);
  if (!socket.ok()) {
    return fail(socket.status(), "Cannot connect to the device");
  }

  std::shared_ptr<const crypto::server::TlsConfig> config;
  if (tls) {
    // This fails before the Connection is made, so the open socket is closed by its destructor on
    // return.
    config = tls_config_ ? tls_config_() : nullptr;
    if (config == nullptr) {
      return fail(util::err::Error("no TLS configuration"), "Cannot SSL handshake");
    }
  }
  absl::StatusOr<conn_ns::ConnPtr> created = conn_ns::Connection::Create(
      *std::move(socket), config, proto::config::DeviceTimeoutConfig().CmdTimeout);
  if (!created.ok()) {
    return fail(created.status(), tls ? "Cannot SSL handshake" : "Cannot connect to the device");
  }
  conn_ns::ConnPtr conn = *std::move(created);
  const char* handshake_context =
      tls ? "Cannot handshake the direct SSL connection" : "Cannot handshake the direct connection";

  conn_ns::KXHandshake record;
  if (tls) {
    util::log::InfoLogger.Printf("Start handling direct SSL connection");
    // The gateway is the TLS server here too; the device is the TLS client.
    absl::Status shaken = socket::io::Await<absl::Status>([&](std::function<void(absl::Status)> done) {
      // Await blocks this thread until done is called. The handshake is started on the
      // connection's strand, so it runs serialised with the connection's other handlers.
      asio::post(conn->strand(), [conn, done = std::move(done)] { conn->TlsHandshake(done); });
    });
    if (!shaken.ok()) {
      conn->Close("TLS handshake failed");
      return fail(shaken, "Cannot SSL handshake");
    }
    if (absl::Status st = conn_handler_.Add(conn); !st.ok()) {
      conn->Close("cannot register");
      return fail(st, handshake_context);
    }
  } else {
    conn->Log().Infof("Start handling direct connection");
    // The plain path gets its key from AddNotSecured and passes it in the handshake record; the
    // TLS path leaves the record's key at its default.
    absl::StatusOr<util::crypto::Key> key = conn_handler_.AddNotSecured(conn);
    if (!key.ok()) {
      conn->Close("cannot register");
      return fail(key.status(), handshake_context);
    }
    record.Key = *key;
  }

  absl::StatusOr<command::conn::HandshakeResult> shake = conn_cmd_handler_.Handshake(conn, record);
  if (!shake.ok()) {
    conn_handler_.Delete(conn);
    return fail(shake.status(), handshake_context);
  }
  const uint32_t id = shake->info.ID;
  if (expected_id && *expected_id != id) {
    // Identified under the stated ID, the connection would pass for another
    // device's; it is closed before it is identified.
    conn_handler_.Delete(conn);
    util::log::WithDevID(*expected_id)
        .Warningf("The device at %s states the device ID %d", util::conv::CutForText(address), id);
    return fail(util::err::Error(absl::StrFormat("the device states the device ID %d instead of %d",
                                                 id, *expected_id)),
                handshake_context);
  }
  // Errors here are ignored: the connection is already registered and handshaken, so the dial
  // still succeeds.
  conn_handler_.SetDeviceInfo(conn, shake->info).IgnoreError();
  conn_handler_.SetHandshake(conn, shake->handshake).IgnoreError();
  conn_handler_.NotifyConnectionEvent(
      {id, tls ? ConnectionEventType::TLS_CONNECTED : ConnectionEventType::TCP_CONNECTED});
  async_handler_.Run(conn, id);
  return DialResult{shake->info, conn};
}

}  // namespace proto::device::connect
