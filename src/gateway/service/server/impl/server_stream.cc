// Subscribe: the one server-request queue drained into the call's stream,
// one request at a time, without holding a thread while it waits.

#include <atomic>
#include <memory>
#include <utility>

#include "gateway/service/server/impl/convert.h"
#include "gateway/service/server/impl/server_impl.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::service::server::impl {

namespace {

using proto::command::server::KXServerRequest;
using proto::command::server::ServerHandler;
using proto::command::server::ServerQueue;

// Releases only its own queue: after an Unsubscribe and a new Subscribe by
// another client, this stream's end must not close the new subscriber's queue.
class ServerSource final : public common::StreamSource<api::ServerRequest> {
 public:
  ServerSource(ServerHandler& handler, std::shared_ptr<ServerQueue> queue)
      : handler_(handler), queue_(std::move(queue)) {}
  ~ServerSource() override { handler_.Unsubscribe(queue_); }

  void Next(Deliver deliver) override {
    if (cancelled_.load()) {
      deliver(std::nullopt, absl::CancelledError("The stream was cancelled"));
      return;
    }
    queue_->AsyncReceive([this, deliver = std::move(deliver)](std::optional<KXServerRequest> item) {
      if (item) {
        deliver(ConvertToServerRequest(*item), absl::OkStatus());
      } else if (cancelled_.load()) {
        deliver(std::nullopt, absl::CancelledError("The stream was cancelled"));
      } else {
        util::log::WarningLogger.Printf("Subscription is stopped");
        deliver(std::nullopt, absl::OkStatus());
      }
    });
  }

  bool HasMore() override { return queue_->Size() > 0; }

  // The client cancelled or went away: free the subscription at once, so the
  // next Subscribe succeeds without waiting for a device request.
  void Cancel() override {
    cancelled_.store(true);
    util::log::InfoLogger.Printf("Server request subscription is cancelled");
    handler_.Unsubscribe(queue_);
  }

  absl::Status WriteFailed() override {
    if (cancelled_.load()) {
      return absl::CancelledError("The stream was cancelled");
    }
    absl::Status err = util::err::WithCode(
        util::err::Wrap(util::err::Error("the stream is closed"), "Cannot send the server request"),
        absl::StatusCode::kInternal);
    util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
    handler_.Unsubscribe(queue_);
    return err;
  }

 private:
  ServerHandler& handler_;
  const std::shared_ptr<ServerQueue> queue_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

common::StreamResult<api::ServerRequest> DefaultServerImpl::Subscribe(const api::SubscribeRequest& req) {
  absl::StatusOr<std::shared_ptr<ServerQueue>> queue = cmd_handler_.Subscribe(req.queuesize());
  if (!queue.ok()) {
    util::log::ErrorLogger.Printf("Cannot subscribe to the server request channel: %s",
                                  util::fmt::V(queue.status()));
    if (queue.status().code() == absl::StatusCode::kInvalidArgument) {
      return queue.status();
    }
    return util::err::WithCode(queue.status(), absl::StatusCode::kInternal);
  }
  util::log::InfoLogger.Printf("Start handling server requests");
  return std::unique_ptr<common::StreamSource<api::ServerRequest>>(
      std::make_unique<ServerSource>(cmd_handler_, *std::move(queue)));
}

}  // namespace gateway::service::server::impl
