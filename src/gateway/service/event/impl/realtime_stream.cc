// SubscribeRealtimeLog: one channel of the realtime registry drained into the
// call's stream, one event at a time, without holding a thread while it
// waits.

#include <memory>
#include <utility>
#include <vector>

#include "gateway/service/event/impl/convert.h"
#include "gateway/service/event/impl/event_impl.h"
#include "gateway/service/common/queue_source.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::service::event::impl {

namespace {

using proto::command::event::EventHandler;
using proto::command::event::RealtimeItem;

// The cancel, receive-failure and send-failure texts and codes the QueueSource reports; the
// receive failure carries code 14 (the channel's queue closed elsewhere) and the send failure code
// 10 (a failed stream write), the codes the interface promises.
const common::QueueSourceTexts kRealtimeTexts{"Realtime monitoring is cancelled",
                                      "Cannot receive an event. Close the log channel", absl::StatusCode::kUnavailable,
                                      "Cannot send the event. Close the log channel", absl::StatusCode::kAborted};

// Turns one queued realtime item into the API's EventLog from its event and its temperature; it is
// handed to the QueueSource as a plain function pointer and runs once per event.
api::EventLog ConvertEvent(const RealtimeItem& item) {
  api::EventLog log;
  FillEventLog(item->Event, item->Temperature, &log);
  return log;
}

}  // namespace

common::StreamResult<api::EventLog> DefaultEventImpl::SubscribeRealtimeLog(const api::SubscribeRealtimeLogRequest& req) {
  // The request's repeated fields are copied into vectors for the registry. A negative queueSize
  // fails here, before any channel exists, so nothing needs releasing.
  absl::StatusOr<uint32_t> chan_id =
      cmd_handler_.MakeLogChan(std::vector<uint32_t>(req.deviceids().begin(), req.deviceids().end()),
                              std::vector<uint32_t>(req.eventcodes().begin(), req.eventcodes().end()),
                              req.queuesize());
  if (!chan_id.ok()) {
    // Whatever code the handler returned, the caller sees 13, with "Cannot make log channel" in
    // front of the handler's text.
    absl::Status err = util::err::WithCode(util::err::Wrap(chan_id.status(), "Cannot make log channel"),
                                           absl::StatusCode::kInternal);
    util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
    return err;
  }
  util::log::Entry log = util::log::WithField("chanID", *chan_id);
  auto queue = cmd_handler_.StartRealtimeLog(*chan_id);
  if (!queue.ok()) {
    // The channel is made but not started, so it is deleted here to keep it out of the registry; a
    // failed delete is ignored because the start error is the one reported.
    cmd_handler_.DeleteLogChan(*chan_id).IgnoreError();
    absl::Status err = util::err::WithCode(util::err::Wrap(queue.status(), "Cannot start realtime monitoring"),
                                           absl::StatusCode::kInternal);
    log.Errorf("%s", util::fmt::V(err));
    return err;
  }
  log.Infof("Start realtime monitoring");
  // Stops and deletes the channel (deleting closes its queue, which ends a
  // pending Next); both fail harmlessly when it is gone already.
  auto release = [&handler = cmd_handler_, id = *chan_id] {
    handler.StopRealtimeLog(id).IgnoreError();
    handler.DeleteLogChan(id).IgnoreError();
  };
  // The stream takes ownership of the queue, the converter, the texts and the release, and logs
  // with the chanID field.
  return std::make_unique<common::QueueSource<RealtimeItem, api::EventLog>>(
      *std::move(queue), &ConvertEvent, kRealtimeTexts, std::move(release),
      util::log::Fields{{"chanID", util::fmt::PlusV(*chan_id)}});
}

}  // namespace gateway::service::event::impl
