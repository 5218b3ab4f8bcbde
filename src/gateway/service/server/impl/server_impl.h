#pragma once

// The Server service (ruvo.server.Server): the requests devices hand to a
// server for a decision, streamed to the one subscribed client, and that
// client's verdicts sent back to the devices as responses.
//
// Implementations return absl::StatusOr<Response> and know nothing of gRPC.
// The Handle calls block their calling thread until the response is written
// (never call them on a device I/O thread); each answers whatever seqNO it
// names, as the gateway keeps no record of the requests it relayed. Subscribe
// returns at once: its stream holds no thread while it waits. The object has
// no mutable state of its own; the subscription lives in the ServerHandler.

#include <memory>

#include "absl/status/statusor.h"
#include "gateway/service/common/stream.h"
#include "orvelin/service/server/server.pb.h"
#include "proto/command/server/server.h"
#include "proto/device/device_manager.h"

namespace gateway::service::server::impl {

namespace api = ::ruvo::server;

class ServerImpl {
 public:
  virtual ~ServerImpl() = default;

  // Each: status 5 with the lookup's text when the device is not connected;
  // 13 with the transport's text when the response cannot be sent.
  virtual absl::StatusOr<api::HandleGlobalAPBResponse> HandleGlobalAPB(const api::HandleGlobalAPBRequest& req) = 0;
  // Also status 3 when `user` fails validation (checked after the lookup);
  // nothing is sent then.
  virtual absl::StatusOr<api::HandleIdentifyResponse> HandleIdentify(const api::HandleIdentifyRequest& req) = 0;
  virtual absl::StatusOr<api::HandleUserPhraseResponse> HandleUserPhrase(const api::HandleUserPhraseRequest& req) = 0;
  virtual absl::StatusOr<api::HandleVerifyResponse> HandleVerify(const api::HandleVerifyRequest& req) = 0;
  // The one subscription. Status 13 "Server channel is already subscribed.
  // Unsubscribe it first" while another exists; 3 "Invalid queue size: <n>"
  // for a negative size. The stream ends OK after Unsubscribe once the
  // requests already queued are sent, 13 "Cannot send the server request: ..."
  // when a write fails; a client that cancels or goes away frees the
  // subscription at once.
  virtual common::StreamResult<api::ServerRequest> Subscribe(const api::SubscribeRequest& req) = 0;
  // Ends whichever subscription exists; OK also without one.
  virtual absl::StatusOr<api::UnsubscribeResponse> Unsubscribe(const api::UnsubscribeRequest& req) = 0;
};

class DefaultServerImpl final : public ServerImpl {
 public:
  // The handler is shared with the subscription streams: a stream that ends
  // while the service goes away (a server shutting down) still releases its
  // queue on a live handler.
  DefaultServerImpl(proto::device::DeviceManager& dev_mgr,
                    std::shared_ptr<proto::command::server::ServerHandler> cmd_handler)
      : dev_mgr_(dev_mgr), owner_(std::move(cmd_handler)), cmd_handler_(*owner_) {}

  absl::StatusOr<api::HandleGlobalAPBResponse> HandleGlobalAPB(const api::HandleGlobalAPBRequest& req) override;
  absl::StatusOr<api::HandleIdentifyResponse> HandleIdentify(const api::HandleIdentifyRequest& req) override;
  absl::StatusOr<api::HandleUserPhraseResponse> HandleUserPhrase(const api::HandleUserPhraseRequest& req) override;
  absl::StatusOr<api::HandleVerifyResponse> HandleVerify(const api::HandleVerifyRequest& req) override;
  common::StreamResult<api::ServerRequest> Subscribe(const api::SubscribeRequest& req) override;
  absl::StatusOr<api::UnsubscribeResponse> Unsubscribe(const api::UnsubscribeRequest& req) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
  const std::shared_ptr<proto::command::server::ServerHandler> owner_;
  proto::command::server::ServerHandler& cmd_handler_;
};

}  // namespace gateway::service::server::impl
