// SubscribeStatus: one subscriber queue of the DeviceManager drained into the
// call's stream, one change at a time, without holding a thread while it
// waits.

#include <memory>
#include <utility>

#include "gateway/service/connect/impl/connect_impl.h"
#include "gateway/service/connect/impl/convert.h"
#include "gateway/service/common/queue_source.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::service::connect::impl {

namespace {

using proto::device::StatusQueue;

const common::QueueSourceTexts kStatusTexts{"Status subscription is cancelled", "Subscription is stopped",
                                    absl::StatusCode::kOk, "Cannot send the status change",
                                    absl::StatusCode::kInternal};

pb::StatusChange ConvertChange(const proto::device::StatusChange& change) {
  pb::StatusChange item;
  ToProto(change, &item);
  return item;
}

}  // namespace

common::StreamResult<pb::StatusChange> DefaultConnectImpl::SubscribeStatus(
    const pb::SubscribeStatusRequest& request) {
  absl::StatusOr<std::shared_ptr<StatusQueue>> queue = dev_mgr_.Subscribe(request.queuesize());
  if (!queue.ok()) {
    util::log::ErrorLogger.Printf("%s", util::fmt::V(queue.status()));
    return queue.status();
  }
  util::log::InfoLogger.Printf("Start status subscription");
  // Unsubscribe closes the queue, which ends a pending Next.
  auto release = [&dev_mgr = dev_mgr_, queue = *queue] { dev_mgr.Unsubscribe(queue); };
  return std::make_unique<common::QueueSource<proto::device::StatusChange, pb::StatusChange>>(
      *std::move(queue), &ConvertChange, kStatusTexts, std::move(release));
}

}  // namespace gateway::service::connect::impl
