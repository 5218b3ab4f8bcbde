// SubscribeStatus: one subscriber queue of the DeviceManager drained into the
// call's stream, one change at a time, without holding a thread while it
// waits.

#include <atomic>
#include <memory>
#include <utility>

#include "absl/strings/str_cat.h"
#include "gateway/service/connect/impl/connect_impl.h"
#include "gateway/service/connect/impl/convert.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace gateway::service::connect::impl {

namespace {

class StatusSource final : public common::StreamSource<pb::StatusChange> {
 public:
  StatusSource(proto::device::DeviceManager& dev_mgr, std::shared_ptr<proto::device::StatusQueue> queue)
      : dev_mgr_(dev_mgr), queue_(std::move(queue)) {}
  ~StatusSource() override { dev_mgr_.Unsubscribe(queue_); }

  void Next(Deliver deliver) override {
    queue_->AsyncReceive([this, deliver = std::move(deliver)](
                             std::optional<proto::device::StatusChange> change) {
      if (!change) {
        if (!cancelled_.load()) {
          util::log::WarningLogger.Printf("Subscription is stopped");
        }
        deliver(std::nullopt, absl::OkStatus());
        return;
      }
      pb::StatusChange item;
      ToProto(*change, &item);
      deliver(std::move(item), absl::OkStatus());
    });
  }

  // The client cancelled or went away: leave the subscriber list at once
  // (closing the queue ends a pending Next).
  void Cancel() override {
    cancelled_.store(true);
    util::log::InfoLogger.Printf("Status subscription is cancelled");
    dev_mgr_.Unsubscribe(queue_);
  }

  bool HasMore() override { return queue_->Size() > 0; }

  absl::Status WriteFailed() override {
    absl::Status err = absl::InternalError(
        absl::StrCat("Cannot send the status change: ", "the stream is closed"));
    util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
    return err;
  }

 private:
  proto::device::DeviceManager& dev_mgr_;
  std::shared_ptr<proto::device::StatusQueue> queue_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

common::StreamResult<pb::StatusChange> DefaultConnectImpl::SubscribeStatus(
    const pb::SubscribeStatusRequest& request) {
  absl::StatusOr<std::shared_ptr<proto::device::StatusQueue>> queue =
      dev_mgr_.Subscribe(request.queuesize());
  if (!queue.ok()) {
    util::log::ErrorLogger.Printf("%s", util::fmt::V(queue.status()));
    return queue.status();
  }
  util::log::InfoLogger.Printf("Start status subscription");
  return std::unique_ptr<common::StreamSource<pb::StatusChange>>(
      std::make_unique<StatusSource>(dev_mgr_, *std::move(queue)));
}

}  // namespace gateway::service::connect::impl
