#pragma once

// The two commands that open a channel to the master: SubscribeStatus (every
// later device status change) and SubscribeRealtimeLog (every later matching
// realtime event). Each subscribes through the same implementation method as
// the gRPC stream (a DeviceManager queue, a realtime log channel), answers at
// once with a new channel ID (a random UUID), and leaves the items to flow to
// the master on a client stream of the session that received the command
// (InitDeviceStatusChan, InitLogChan), each tagged with that ID. The
// subscription is released when that stream ends: a send fails, the master
// ends the call, or the session ends.

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "gateway/master/dispatch.h"
#include "gateway/service/common/stream.h"
#include "orvelin/service/connect/connect.pb.h"
#include "orvelin/service/event/event.pb.h"

namespace gateway::master {

// The session side of the channels.
class ChannelHost {
 public:
  virtual ~ChannelHost() = default;
  // Streams the items of `source` to the master on a new call of this
  // session, each tagged with `chan_id`; the source is destroyed (its
  // subscription released) when the call ends. Fails, destroying the source
  // at once, when the session has ended.
  virtual absl::Status OpenStatusChannel(const std::string& chan_id,
                                         std::unique_ptr<service::common::StreamSource<ruvo::connect::StatusChange>> source) = 0;
  virtual absl::Status OpenLogChannel(const std::string& chan_id,
                                      std::unique_ptr<service::common::StreamSource<ruvo::event::EventLog>> source) = 0;
};

// The dispatch rows of the two commands.
Row SubscribeStatusRow();
Row SubscribeRealtimeLogRow();

}  // namespace gateway::master
