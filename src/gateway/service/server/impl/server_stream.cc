// Subscribe: the one server-request queue drained into the call's stream,
// one request at a time, without holding a thread while it waits.

#include <memory>
#include <utility>

#include "gateway/service/common/queue_source.h"
#include "gateway/service/server/impl/convert.h"
#include "gateway/service/server/impl/server_impl.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::service::server::impl {

namespace {

using proto::command::server::KXServerRequest;
using proto::command::server::ServerQueue;

const common::QueueSourceTexts kServerTexts{"Server request subscription is cancelled", "Subscription is stopped",
                                    absl::StatusCode::kOk, "Cannot send the server request",
                                    absl::StatusCode::kInternal};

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
  // Releases only its own queue: after an Unsubscribe and a new Subscribe by
  // another client, this stream's end must not close the new subscriber's
  // queue.
  auto release = [handler = owner_, queue = *queue] { handler->Unsubscribe(queue); };
  return std::make_unique<common::QueueSource<KXServerRequest, api::ServerRequest>>(
      *std::move(queue), &ConvertToServerRequest, kServerTexts, std::move(release));
}

}  // namespace gateway::service::server::impl
