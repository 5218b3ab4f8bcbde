#pragma once

// The realtime event registry: log channels, each a bounded queue with an
// on/off switch and filters by device and by event code, fed by the event
// notifications of monitoring devices.
//
// A consumer makes a channel (MakeLogChan), starts it (StartRealtimeLog, which
// hands out the queue's receive side), receives until the queue ends, then
// stops and deletes it (StopRealtimeLog, DeleteLogChan). After DeleteLogChan
// the queue yields what it still holds and then reports its end.
//
// Offering an event (SendRealtimeLog) never waits: a channel that is disabled
// or whose queue holds as many items as its capacity loses the event with a
// warning, checked before the filters; a channel whose filters reject it gets
// nothing. Room is the buffered count against the capacity: a channel of
// capacity 0 loses every event, even while its reader waits. Loss warnings
// are coalesced per channel and kind (util/log/coalesce.h): the first loss is
// logged at once, then at most one line a second while the channel keeps
// losing, with the count lost since its previous line in the field "lost";
// what is left is reported a second after the previous line, and at once when
// a disabled channel is started and when the channel is deleted.
//
// Lock order: the registry's reader/writer lock, then a channel's lock.
// Queues are fed and closed after both are released, because a queue runs a
// waiting reader's callback inside the call that feeds or closes it, and
// such a callback may reach gRPC. Every operation may be called from any
// thread; SendRealtimeLog runs on device I/O threads.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "proto/command/event/data/event.h"
#include "proto/handler/packet/direct_packet_handler.h"
#include "util/log/coalesce.h"
#include "util/queue/queue.h"

namespace proto::command::event {

using data::RealtimeItem;
using RealtimeQueue = util::queue::Queue<RealtimeItem>;

class RealtimeRegistry final : public handler::packet::NotifyEventHandler {
 public:
  // Channel IDs are drawn from a generator seeded with the current time.
  RealtimeRegistry();
  ~RealtimeRegistry() override;

  // Registers a disabled channel with the two filters (empty: everything) and
  // a queue of `queue_size` items; a new ID never replaces an open channel.
  // A negative size: "Invalid queue size: <n>", nothing registered.
  absl::StatusOr<uint32_t> MakeLogChan(std::vector<uint32_t> device_ids, std::vector<uint32_t> event_codes,
                                       int64_t queue_size);
  // Enables the channel and returns its queue. "Chan <id> does not exist".
  absl::StatusOr<std::shared_ptr<RealtimeQueue>> StartRealtimeLog(uint32_t chan_id);
  // Disables the channel; its queue stays. "Chan <id> does not exist".
  absl::Status StopRealtimeLog(uint32_t chan_id);
  // Removes the channel and closes its queue. "Chan <id> does not exist".
  absl::Status DeleteLogChan(uint32_t chan_id);
  // Offers the event to every channel (see the file comment).
  void SendRealtimeLog(const RealtimeItem& item);
  // Decodes the notification's first 48 payload bytes (later bytes ignored)
  // with Temperature = Param2, and offers it. A shorter payload: "Invalid log
  // record": cause, logged at error level, offered to no channel.
  absl::Status HandleNotifyEvent(const proto::packet::SimplePacket& packet) override;

  // The number of registered channels.
  size_t ChannelCount() const;

 private:
  struct Channel;

  mutable absl::Mutex mu_;
  absl::flat_hash_map<uint32_t, std::shared_ptr<Channel>> chans_ ABSL_GUARDED_BY(mu_);
  std::mt19937 ids_ ABSL_GUARDED_BY(mu_);
  // Undecodable notifications, coalesced per device.
  util::log::CoalescedWarningPerKey<absl::Status> invalid_records_;
};

}  // namespace proto::command::event
