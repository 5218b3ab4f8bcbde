#pragma once

// Connection commands: the handshake that opens every device connection,
// keep-alive requests and answers, and installing or removing the root CA
// certificate on a device (the step from plain TCP to TLS and back).
//
// Asynchronous forms call back on an I/O thread and must not block; the
// blocking forms are for the caller's own thread.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/multi/multi.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/err/device_error.h"
#include "proto/socket/connection/connection_handler.h"

namespace proto::command::conn {

using socket::connection::ConnPtr;
using socket::connection::KXHandshake;
using socket::connection::SystemInfo;

struct HandshakeResult {
  KXHandshake handshake;  // the device's record
  SystemInfo info;        // ID = reply Param1, Type = reply Param2
};
using HandshakeCallback = std::function<void(absl::StatusOr<HandshakeResult>)>;
using DoneCallback = std::function<void(absl::Status)>;

inline constexpr packet::DeviceCommand kSetRootCACommand{
    .command = proto::packet::Command::KX_CMD_SET_ROOT_CA, .param1 = 16, .error_context = "Cannot set root CA"};
inline constexpr packet::DeviceCommand kDelRootCACommand{.command = proto::packet::Command::KX_CMD_DEL_ROOT_CA_CERT};

class ConnHandler {
 public:
  virtual ~ConnHandler() = default;

  // Removes the root CA from a TLS device (a plain TCP one: warning, success).
  virtual void DelRootCAAsync(const ConnPtr& conn, uint32_t device_id, DoneCallback done) = 0;
  virtual std::vector<err::DeviceError> DelRootCAMulti(const multi::ConnTable& targets) = 0;
  // Sends the gateway's record and reads the reply directly from the socket
  // (before the receive loop runs), each read bounded by timeout.cmd.
  virtual void HandshakeAsync(const ConnPtr& conn, const KXHandshake& record, HandshakeCallback done) = 0;
  // Sends a keep-alive request without waiting for its answer.
  virtual void SendKeepAlive(const ConnPtr& conn, uint32_t device_id, DoneCallback done) = 0;
  // Answers a device's keep-alive request with its ID and number.
  virtual void SendKeepAliveResponse(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no,
                                     DoneCallback done) = 0;
  // Installs `cert` as root CA on a plain TCP device (TLS: warning, success).
  virtual void SetRootCAAsync(const ConnPtr& conn, uint32_t device_id, proto::packet::SharedBytes cert,
                              DoneCallback done) = 0;
  virtual std::vector<err::DeviceError> SetRootCAMulti(const multi::ConnTable& targets,
                                                       proto::packet::SharedBytes cert) = 0;

  absl::Status DelRootCA(const ConnPtr& conn, uint32_t device_id);
  absl::StatusOr<HandshakeResult> Handshake(const ConnPtr& conn, const KXHandshake& record);
  absl::Status SetRootCA(const ConnPtr& conn, uint32_t device_id, proto::packet::SharedBytes cert);
};

class DefaultConnHandler final : public ConnHandler {
 public:
  DefaultConnHandler(packet::CmdPacketHandler& packet_handler, packet::SyncCmdHandler& sync_handler,
                     packet::AsyncCmdHandler& async_handler)
      : packet_handler_(packet_handler), sync_handler_(sync_handler), async_handler_(async_handler) {}

  void DelRootCAAsync(const ConnPtr& conn, uint32_t device_id, DoneCallback done) override;
  std::vector<err::DeviceError> DelRootCAMulti(const multi::ConnTable& targets) override;
  void HandshakeAsync(const ConnPtr& conn, const KXHandshake& record, HandshakeCallback done) override;
  void SendKeepAlive(const ConnPtr& conn, uint32_t device_id, DoneCallback done) override;
  void SendKeepAliveResponse(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no, DoneCallback done) override;
  void SetRootCAAsync(const ConnPtr& conn, uint32_t device_id, proto::packet::SharedBytes cert,
                      DoneCallback done) override;
  std::vector<err::DeviceError> SetRootCAMulti(const multi::ConnTable& targets,
                                               proto::packet::SharedBytes cert) override;

 private:
  packet::CmdPacketHandler& packet_handler_;
  packet::SyncCmdHandler& sync_handler_;
  packet::AsyncCmdHandler& async_handler_;
};

// The single-device closures that the Multi forms fan out.
multi::SingleCommandHandler SetRootCAConverter(ConnHandler& handler, proto::packet::SharedBytes cert);
multi::SingleCommandHandler DelRootCAConverter(ConnHandler& handler);

// The process-wide handler.
DefaultConnHandler& GetConnHandler();

}  // namespace proto::command::conn
