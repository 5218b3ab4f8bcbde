// The Connect calls that reach devices: connection mode, SSL on and off, and
// device search. None of them changes the device list; a device that
// switches reconnects in its own time.

#include <vector>

#include "gateway/service/connect/impl/connect_impl.h"
#include "gateway/service/connect/impl/search.h"
#include "gateway/service/common/device_call.h"
#include "proto/command/config/data/ip_config.h"
#include "proto/crypto/cert/cert.h"
#include "proto/packet/shared_bytes.h"
#include "util/err/error.h"
#include "gateway/err/multi.h"

namespace gateway::service::connect::impl {
namespace {

using proto::command::multi::ConnTable;
using proto::packet::SharedBytes;
using Mode = proto::command::config::data::ConnectionMode;

// The API's mode, cut to the byte the device stores.
Mode ModeOf(pb::ConnectionMode mode) { return static_cast<Mode>(static_cast<uint8_t>(mode)); }

// A copy of the CA certificate for the devices of one call.
SharedBytes RootCA(const ConnectHandlers& handlers) {
  // If root_ca is unset, the certificate is empty; the call does not fail here.
  const std::string ca = handlers.root_ca ? handlers.root_ca() : std::string();
  // The local string is gone once this returns, so its bytes are copied into SharedBytes instead
  // of being viewed.
  return SharedBytes::CopyOf(std::span(reinterpret_cast<const uint8_t*>(ca.data()), ca.size()));
}

// Maps a device call's status to an empty response on success. Any failure is turned into an
// internal error through AsInternal before Done sees it.
template <typename Resp>
absl::StatusOr<Resp> Empty(const absl::Status& status) {
  return service::common::Done<Resp>(status.ok() ? status : util::err::AsInternal(status));
}

}  // namespace

ConnectHandlers ProcessWideConnectHandlers() {
  // Designated initialisers must follow the declaration order of ConnectHandlers: config, conn,
  // udp, root_ca.
  return ConnectHandlers{
      .config = &proto::command::config::GetConfigHandler(),
      .conn = &proto::command::conn::GetConnHandler(),
      .udp = &proto::command::udp::GetUDPCmdHandler(),
      .root_ca = proto::crypto::cert::GetRootCA,
  };
}

// Any error from GetConn becomes NOT_FOUND "No device found", and the manager's own reason is
// dropped.
absl::StatusOr<proto::device::Conn> DefaultConnectImpl::Lookup(uint32_t device_id) {
  absl::StatusOr<proto::device::Conn> conn = dev_mgr_.GetConn(device_id);
  if (!conn.ok()) {
    return absl::NotFoundError("No device found");
  }
  return conn;
}

absl::StatusOr<pb::SetConnectionModeResponse> DefaultConnectImpl::SetConnectionMode(
    const pb::SetConnectionModeRequest& request) {
  // The lookup error is returned unchanged, so an unknown device gets status 5, not the internal
  // error that Empty would give.
  absl::StatusOr<proto::device::Conn> conn = Lookup(request.deviceid());
  if (!conn.ok()) {
    return conn.status();
  }
  return Empty<pb::SetConnectionModeResponse>(
      handlers_.config->SetConnectionMode(*conn, request.deviceid(), ModeOf(request.connectionmode())));
}

absl::StatusOr<pb::SetConnectionModeMultiResponse> DefaultConnectImpl::SetConnectionModeMulti(
    const pb::SetConnectionModeMultiRequest& request) {
  // The mode is converted once, then shared by every device in the call.
  const Mode mode = ModeOf(request.connectionmode());
  // The lambda captures the handlers and mode by reference and sends a single multi command over
  // the ConnTable that CallMulti passes it.
  return service::common::CallMulti<pb::SetConnectionModeMultiResponse>(dev_mgr_, request.deviceids(), [&](const ConnTable& conns) {
    return handlers_.config->SetConnectionModeMulti(conns, mode);
  });
}

absl::StatusOr<pb::EnableSSLResponse> DefaultConnectImpl::EnableSSL(const pb::EnableSSLRequest& request) {
  absl::StatusOr<proto::device::Conn> conn = Lookup(request.deviceid());
  if (!conn.ok()) {
    return conn.status();
  }
  // The certificate is read again on every call, so a change in what root_ca returns is picked up
  // without a restart.
  return Empty<pb::EnableSSLResponse>(handlers_.conn->SetRootCA(*conn, request.deviceid(), RootCA(handlers_)));
}

absl::StatusOr<pb::EnableSSLMultiResponse> DefaultConnectImpl::EnableSSLMulti(
    const pb::EnableSSLMultiRequest& request) {
  return service::common::CallMulti<pb::EnableSSLMultiResponse>(dev_mgr_, request.deviceids(), [&](const ConnTable& conns) {
    // RootCA runs each time the lambda runs, and one copy of the certificate serves every device
    // in that table.
    return handlers_.conn->SetRootCAMulti(conns, RootCA(handlers_));
  });
}

absl::StatusOr<pb::DisableSSLResponse> DefaultConnectImpl::DisableSSL(const pb::DisableSSLRequest& request) {
  absl::StatusOr<proto::device::Conn> conn = Lookup(request.deviceid());
  if (!conn.ok()) {
    return conn.status();
  }
  // Removing the CA needs no certificate, only the connection and the device id.
  return Empty<pb::DisableSSLResponse>(handlers_.conn->DelRootCA(*conn, request.deviceid()));
}

absl::StatusOr<pb::DisableSSLMultiResponse> DefaultConnectImpl::DisableSSLMulti(
    const pb::DisableSSLMultiRequest& request) {
  return service::common::CallMulti<pb::DisableSSLMultiResponse>(dev_mgr_, request.deviceids(), [&](const ConnTable& conns) {
    return handlers_.conn->DelRootCAMulti(conns);
  });
}

absl::StatusOr<pb::SearchDeviceResponse> DefaultConnectImpl::SearchDevice(const pb::SearchDeviceRequest& request) {
  // The search goes out through the UDP handler alone; it neither reads nor changes the
  // DeviceManager.
  return impl::SearchDevice(*handlers_.udp, request);
}

}  // namespace gateway::service::connect::impl
