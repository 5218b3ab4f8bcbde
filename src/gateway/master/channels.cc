/*
 * Opens the master's status and realtime-log channels through one template, OpenChannel, driven by
 * a constant table for each command. Each run unpacks the request, checks the queue size,
 * subscribes through Impls, makes a channel ID and hands the subscription to the session's
 * ChannelHost, then answers with the ID; any failure becomes an error response instead. The two
 * Row functions expose the runners to dispatch.
 */
#include "gateway/master/channels.h"

#include <utility>

#include "absl/strings/str_format.h"
#include "gateway/master/impls.h"
#include "gateway/master/response.h"
#include "gateway/master/row.h"
#include "util/crypto/uuid.h"

namespace gateway::master {

namespace {

// What differs between the two channel commands.
template <typename Req, typename Item>
struct ChannelCommand {
  // The context of a refused request or subscription, and of a stream that
  // cannot be opened.
  const char* failure;
  const char* stream_failure;
  // Subscribes through the implementation; a failed result is reported under `failure`.
  service::common::StreamResult<Item> (*subscribe)(const Impls& impls, const Req& request);
  // The ChannelHost member that takes over the source, called on the session pointer.
  absl::Status (ChannelHost::*open)(const std::string&, std::unique_ptr<service::common::StreamSource<Item>>);
  // Writes the success response that carries the new channel ID.
  void (*answer)(const std::string& chan_id, google::protobuf::Any* response);
};

template <typename Req, typename Item>
ruvo::master::CommandResponse OpenChannel(const ChannelCommand<Req, Item>& command, const CommandContext& ctx,
                                          ruvo::master::CommandRequest& request) {
  Req req;
  // When GetCommandResponse has already filled in a response, the command ends there and returns
  // it unchanged.
  ruvo::master::CommandResponse out = GetCommandResponse(request, &req);
  if (out.has_response()) {
    return out;
  }
  // A queue of negative size cannot be made: refused before anything is
  // subscribed, as a fault of the request.
  if (req.queuesize() < 0) {
    *out.mutable_response() =
        GetErrorResponse(3, command.failure, absl::StrFormat("Invalid queue size: %d", req.queuesize()));
    return out;
  }
  service::common::StreamResult<Item> source = command.subscribe(*ctx.impls, req);
  if (!source.ok()) {
    *out.mutable_response() = GetErrorResponse(13, command.failure, StatusText(source.status()));
    return out;
  }
  // The ID is made only after the subscription succeeds; if making it fails, or the session is
  // gone, the source still owned here is destroyed on return, which releases the subscription.
  absl::StatusOr<std::string> chan_id = util::crypto::NewUUID();
  absl::Status opened = chan_id.status();
  if (opened.ok()) {
    // A command that arrives after its session has ended is refused as a stream failure instead of
    // being called through a null session.
    opened = ctx.session == nullptr ? absl::UnavailableError("the master session has ended")
                                    : (ctx.session->*command.open)(*chan_id, *std::move(source));
  }
  if (!opened.ok()) {
    *out.mutable_response() = GetErrorResponse(13, command.stream_failure, std::string(opened.message()));
    return out;
  }
  // Reached only when the channel opened, so the master gets an ID only for a stream that was
  // started.
  command.answer(*chan_id, out.mutable_response());
  return out;
}

// For status, both failure contexts are the same text.
const ChannelCommand<ruvo::connect::SubscribeStatusRequest, ruvo::connect::StatusChange> kStatusCommand{
    .failure = "Cannot get device status stream",
    .stream_failure = "Cannot get device status stream",
    .subscribe = [](const Impls& impls, const ruvo::connect::SubscribeStatusRequest& req) {
      return impls.connect->SubscribeStatus(req);
    },
    .open = &ChannelHost::OpenStatusChannel,
    .answer = [](const std::string& chan_id, google::protobuf::Any* response) {
      ruvo::connect::SubscribeStatusResponse resp;
      resp.set_statuschanid(chan_id);
      *response = GetResponse(&resp);
    },
};

const ChannelCommand<ruvo::event::SubscribeRealtimeLogRequest, ruvo::event::EventLog> kLogCommand{
    .failure = "Cannot make the log channel",
    .stream_failure = "Cannot get log stream",
    .subscribe = [](const Impls& impls, const ruvo::event::SubscribeRealtimeLogRequest& req) {
      return impls.event->SubscribeRealtimeLog(req);
    },
    .open = &ChannelHost::OpenLogChannel,
    .answer = [](const std::string& chan_id, google::protobuf::Any* response) {
      ruvo::event::SubscribeRealtimeLogResponse resp;
      resp.set_logchanid(chan_id);
      *response = GetResponse(&resp);
    },
};

// Neither runner uses the third argument.
ruvo::master::CommandResponse RunSubscribeStatus(const CommandContext& ctx, ruvo::master::CommandRequest& request,
                                                 const char*) {
  return OpenChannel(kStatusCommand, ctx, request);
}

ruvo::master::CommandResponse RunSubscribeRealtimeLog(const CommandContext& ctx,
                                                      ruvo::master::CommandRequest& request, const char*) {
  return OpenChannel(kLogCommand, ctx, request);
}

}  // namespace

// Pairs the request and response descriptors with the runner and with Present<&Impls::connect>,
// which names the member that the subscribe lambda calls.
Row SubscribeStatusRow() {
  return {&ruvo::connect::SubscribeStatusRequest::descriptor, &ruvo::connect::SubscribeStatusResponse::descriptor,
          false, "", &RunSubscribeStatus, &Present<&Impls::connect>};
}

Row SubscribeRealtimeLogRow() {
  return {&ruvo::event::SubscribeRealtimeLogRequest::descriptor,
          &ruvo::event::SubscribeRealtimeLogResponse::descriptor, false, "", &RunSubscribeRealtimeLog,
          &Present<&Impls::event>};
}

}  // namespace gateway::master
