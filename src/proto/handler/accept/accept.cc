/*
 * Runs the accept path without blocking. Accept reads the peer address, picks the TLS
 * configuration, then creates and registers the Connection. It then starts the device handshake.
 * The handshake callback either deletes the connection or hands it to Admit. Admit asks the
 * manager's filter, stores the handshake data and device record, announces the connection and
 * starts the receive loop. Every exit of both functions reports through Finish. The callback
 * captures `deps` by reference, so AcceptDeps must stay valid until the handshake completes.
 */
#include "proto/handler/accept/accept.h"

#include <utility>

#include "proto/config/config.h"
#include "proto/server/device_server.h"
#include "proto/socket/connection/connection.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::handler::accept {

namespace conn_ns = ::proto::socket::connection;
using device::DeviceInfo;
using device::Status;
using util::fmt::V;

namespace {

// `done` defaults to an empty function, so an empty one is skipped rather than called.
void Finish(const AcceptDone& done, absl::Status status) {
  if (done) {
    done(std::move(status));
  }
}

// After a successful handshake: the accept filter decides.
void Admit(const conn_ns::ConnPtr& conn, bool tls, const std::string& raddr,
           const command::conn::HandshakeResult& shake, const AcceptDeps& deps,
           const AcceptDone& done) {
  const uint32_t id = shake.info.ID;
  // A refused device is dropped from the connection table and listed as pending with its type and
  // address. A not-allowed status change is announced before `done` hears the refusal.
  if (!deps.manager.IsAllowed(id, raddr)) {
    deps.table.Delete(conn);
    deps.manager.AddPending(id, shake.info.Type, raddr);
    deps.manager.NotifyChange({id, device::NotAllowedStatus(tls), absl::Now()});
    util::log::WithFields({{"devID", V(id)}, {"raddr", raddr}}).Errorf("Device is not allowed");
    return Finish(done, util::err::Error("Device is not allowed"));
  }
  // The statuses of both stores are dropped, so a failed store does not stop admission.
  deps.table.SetDeviceInfo(conn, shake.info).IgnoreError();
  deps.table.SetHandshake(conn, shake.handshake).IgnoreError();
  DeviceInfo record;
  record.DeviceID = id;
  record.Type = shake.info.Type;
  record.ConnectionMode = device::ConnectionMode::DEVICE_TO_SERVER;
  record.IPAddr = raddr;
  record.Port = 0;
  record.Status = device::ConnectedStatus(tls);
  record.AutoReconnect = false;
  record.UseSSL = tls;
  // Recorded before it is announced: the connection event, handled on
  // another thread, then never finds the device missing. A connection closed
  // meanwhile (DisconnectAll) has announced its end and is not recorded.
  if (!deps.manager.AddConnectedDevice(record, conn)) {
    return Finish(done, util::err::Wrap(util::err::Error("the connection was closed before the device was recorded"),
                                        "Cannot accept the connection"));
  }
  deps.table.NotifyConnectionEvent(
      {id, tls ? conn_ns::ConnectionEventType::TLS_CONNECTED : conn_ns::ConnectionEventType::TCP_CONNECTED});
  // The loop starts only after the device is recorded and announced. No on_end is passed, so
  // nothing here runs when the loop ends.
  deps.loop.Run(conn, id);
  Finish(done, absl::OkStatus());
}

}  // namespace

void Accept(asio::ip::tcp::socket socket, bool tls, const AcceptDeps& deps, AcceptDone done) {
  asio::error_code ec;
  asio::ip::tcp::endpoint peer = socket.remote_endpoint(ec);
  // If remote_endpoint fails, the accept goes on with an empty address. That empty address is then
  // what the filter checks and what the device record stores.
  const std::string raddr = ec ? std::string() : server::RemoteAddressText(peer);

  std::shared_ptr<const crypto::server::TlsConfig> config;
  if (tls) {
    // A TLS socket needs a configuration. A missing provider, or one that returns null, fails the
    // accept before any Connection exists; the socket is then closed by its destructor.
    config = deps.tls_config ? deps.tls_config() : nullptr;
    if (config == nullptr) {
      return Finish(done, util::err::Wrap(util::err::Error("no TLS configuration"),
                                          "Cannot accept the connection"));
    }
  }
  absl::StatusOr<conn_ns::ConnPtr> created = conn_ns::Connection::Create(
      std::move(socket), config, proto::config::DeviceTimeoutConfig().CmdTimeout);
  // When creation fails, nothing was registered, so the error is only logged and reported.
  if (!created.ok()) {
    absl::Status err = util::err::Wrap(created.status(), "Cannot accept the connection");
    util::log::ErrorLogger.Printf("%s", V(err));
    return Finish(done, err);
  }
  conn_ns::ConnPtr conn = *std::move(created);
  conn->Log().Infof("Accept a connection");

  conn_ns::KXHandshake record;  // all zero but the key of a plain TCP connection
  absl::Status registered;
  if (tls) {
    util::log::WithField("raddr", raddr).Infof("TLS connection");
    // TLS connections register without a key. Plain TCP registration yields a key, which goes into
    // the handshake record.
    registered = deps.table.Add(conn);
  } else {
    util::log::WithField("raddr", raddr).Infof("TCP connection");
    absl::StatusOr<util::crypto::Key> key = deps.table.AddNotSecured(conn);
    registered = key.status();
    if (key.ok()) {
      record.Key = *key;
    }
  }
  if (!registered.ok()) {
    // The Connection now owns the socket, so it is closed explicitly. Registration failed, so
    // there is no table entry to delete.
    conn->Close("cannot register");
    absl::Status err = util::err::Wrap(registered, "Cannot accept the connection");
    conn->Log().Errorf("%s", V(err));
    return Finish(done, err);
  }

  // The TLS handshake with the device runs when the handshake request is
  // first written, bounded like every write by timeout.cmd.
  deps.conn_cmd.HandshakeAsync(
      conn, record,
      [conn, tls, raddr, &deps, done = std::move(done)](
          absl::StatusOr<command::conn::HandshakeResult> shake) {
        // The handshake failed after registration succeeded, so the connection is deleted from the
        // table again before reporting.
        if (!shake.ok()) {
          deps.table.Delete(conn);
          absl::Status err = util::err::Wrap(shake.status(), "Cannot accept the connection");
          conn->Log().Errorf("%s", V(err));
          return Finish(done, err);
        }
        Admit(conn, tls, raddr, *shake, deps, done);
      });
}

}  // namespace proto::handler::accept
