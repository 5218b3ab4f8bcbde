// SubscribeRealtimeLog: one channel of the realtime registry drained into the
// call's stream, one event at a time, without holding a thread while it
// waits.

#include <atomic>
#include <memory>
#include <utility>

#include "absl/strings/str_cat.h"
#include "gateway/service/event/impl/convert.h"
#include "gateway/service/event/impl/event_impl.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace gateway::service::event::impl {

namespace {

using proto::command::event::EventHandler;
using proto::command::event::RealtimeItem;
using proto::command::event::RealtimeQueue;

class RealtimeSource final : public common::StreamSource<api::EventLog> {
 public:
  RealtimeSource(EventHandler& handler, uint32_t chan_id, std::shared_ptr<RealtimeQueue> queue)
      : handler_(handler), chan_id_(chan_id), queue_(std::move(queue)) {}
  ~RealtimeSource() override { CloseChannel(); }

  void Next(Deliver deliver) override {
    queue_->AsyncReceive([this, deliver = std::move(deliver)](std::optional<RealtimeItem> item) {
      if (!item) {
        if (cancelled_.load()) {
          deliver(std::nullopt, absl::CancelledError("The stream was cancelled"));
          return;
        }
        absl::Status err = absl::UnavailableError("Cannot receive an event. Close the log channel");
        Log().Errorf("%s", util::fmt::V(err));
        deliver(std::nullopt, err);
        return;
      }
      api::EventLog log;
      FillEventLog((*item)->Event, (*item)->Temperature, &log);
      deliver(std::move(log), absl::OkStatus());
    });
  }

  bool HasMore() override { return queue_->Size() > 0; }
  util::log::Fields LogFields() const override { return {{"chanID", util::fmt::PlusV(chan_id_)}}; }

  // The client cancelled or went away: leave the registry at once (deleting
  // the channel closes its queue, which ends a pending Next).
  void Cancel() override {
    cancelled_.store(true);
    Log().Infof("Realtime monitoring is cancelled");
    CloseChannel();
  }

  absl::Status WriteFailed() override {
    absl::Status err = absl::AbortedError(
        absl::StrCat("Cannot send the event. Close the log channel: ", "the stream is closed"));
    Log().Errorf("%s", util::fmt::V(err));
    return err;
  }

 private:
  util::log::Entry Log() const { return util::log::WithField("chanID", chan_id_); }

  // Stops and deletes the channel once; both fail harmlessly when it is gone.
  void CloseChannel() {
    if (closed_.exchange(true)) {
      return;
    }
    handler_.StopRealtimeLog(chan_id_).IgnoreError();
    handler_.DeleteLogChan(chan_id_).IgnoreError();
  }

  EventHandler& handler_;
  const uint32_t chan_id_;
  std::shared_ptr<RealtimeQueue> queue_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace

common::StreamResult<api::EventLog> DefaultEventImpl::SubscribeRealtimeLog(const api::SubscribeRealtimeLogRequest& req) {
  absl::StatusOr<uint32_t> chan_id =
      cmd_handler_.MakeLogChan(std::vector<uint32_t>(req.deviceids().begin(), req.deviceids().end()),
                              std::vector<uint32_t>(req.eventcodes().begin(), req.eventcodes().end()),
                              req.queuesize());
  if (!chan_id.ok()) {
    absl::Status err = util::err::WithCode(util::err::Wrap(chan_id.status(), "Cannot make log channel"),
                                           absl::StatusCode::kInternal);
    util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
    return err;
  }
  util::log::Entry log = util::log::WithField("chanID", *chan_id);
  auto queue = cmd_handler_.StartRealtimeLog(*chan_id);
  if (!queue.ok()) {
    cmd_handler_.DeleteLogChan(*chan_id).IgnoreError();
    absl::Status err = util::err::WithCode(util::err::Wrap(queue.status(), "Cannot start realtime monitoring"),
                                           absl::StatusCode::kInternal);
    log.Errorf("%s", util::fmt::V(err));
    return err;
  }
  log.Infof("Start realtime monitoring");
  return std::unique_ptr<common::StreamSource<api::EventLog>>(
      std::make_unique<RealtimeSource>(cmd_handler_, *chan_id, *std::move(queue)));
}

}  // namespace gateway::service::event::impl
