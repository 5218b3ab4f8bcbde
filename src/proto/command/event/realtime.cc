/*
 * Keeps the realtime log channels in a map from IDs to shared channels, each with an enable flag
 * under its own lock, a bounded queue and device and code filters. HandleNotifyEvent decodes a
 * device notification and passes it to SendRealtimeLog. SendRealtimeLog picks, under the
 * registry's reader lock, the enabled channels with room whose filters accept the event, then
 * feeds their queues after every lock is released. Start, stop and delete look the channel up
 * under the exclusive registry lock. Delete takes the channel out of the map before closing its
 * queue, so a reader still holding the queue keeps it alive.
 */
#include "proto/command/event/realtime.h"

#include <algorithm>
#include <chrono>

#include "absl/container/inlined_vector.h"
#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "util/err/error.h"
#include "util/log/coalesce.h"
#include "util/log/log.h"

namespace proto::command::event {

namespace {

absl::Status NoChannel(uint32_t chan_id) { return util::err::Error(absl::StrCat("Chan ", chan_id, " does not exist")); }

}  // namespace

struct RealtimeRegistry::Channel {
  Channel(uint32_t id, std::vector<uint32_t> devices, std::vector<uint32_t> codes, size_t capacity)
      : full([id](const RealtimeItem& last, int64_t count) {
          LossLine(last, count).Warningf("Monitoring queue for %d is full", id);
        }),
        disabled([id](const RealtimeItem& last, int64_t count) {
          LossLine(last, count).Warningf("Monitoring for %d is disabled", id);
        }),
        queue(std::make_shared<RealtimeQueue>(capacity)),
        deviceFilter(std::move(devices)),
        eventFilter(std::move(codes)) {}

  // Whether the filters let `event` in.
  bool Accepts(const data::KXEvent& event) const {
    // An empty device filter admits every device; a non-empty one needs the event's DeviceID among
    // its entries.
    if (!deviceFilter.empty() &&
        std::find(deviceFilter.begin(), deviceFilter.end(), event.DeviceID) == deviceFilter.end()) {
      return false;
    }
    if (eventFilter.empty()) {
      return true;
    }
    // Only the high byte of the code is compared, against the low 16 bits of each filter entry:
    // code 0x1234 gives 0x1200, which filter 0x1200 or 0x51200 accepts and filter 0x1234 does not.
    const uint32_t high = event.Code & 0xFF00u;
    return std::any_of(eventFilter.begin(), eventFilter.end(), [high](uint32_t c) { return (c & 0xFFFFu) == high; });
  }

  // A loss line naming the last event lost.
  static util::log::Entry LossLine(const RealtimeItem& last, int64_t count) {
    // A null item still yields a line carrying the count, with no event fields.
    return util::log::WithCount(last != nullptr ? util::log::WithEvent(*last) : util::log::Entry(), count);
  }

  // The loss warnings, per channel (one subscriber's stream) and kind.
  util::log::CoalescedWarning<RealtimeItem> full;
  util::log::CoalescedWarning<RealtimeItem> disabled;
  absl::Mutex chan_mu;
  bool enabled ABSL_GUARDED_BY(chan_mu) = false;
  const std::shared_ptr<RealtimeQueue> queue;
  const std::vector<uint32_t> deviceFilter;
  const std::vector<uint32_t> eventFilter;
};

RealtimeRegistry::RealtimeRegistry()
    : ids_(static_cast<std::mt19937::result_type>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count())),
      invalid_records_(util::log::WriteDeviceError) {}

RealtimeRegistry::~RealtimeRegistry() = default;

absl::StatusOr<uint32_t> RealtimeRegistry::MakeLogChan(std::vector<uint32_t> device_ids,
                                                       std::vector<uint32_t> event_codes, int64_t queue_size) {
  if (queue_size < 0) {
    return util::err::Error(absl::StrCat("Invalid queue size: ", queue_size));
  }
  absl::MutexLock lock(&mu_);
  uint32_t id = static_cast<uint32_t>(ids_());
  // Redraws while the ID is taken, so a new channel never replaces a registered one.
  while (chans_.contains(id)) {
    id = static_cast<uint32_t>(ids_());
  }
  chans_.emplace(id, std::make_shared<Channel>(id, std::move(device_ids), std::move(event_codes),
                                               static_cast<size_t>(queue_size)));
  return id;
}

absl::StatusOr<std::shared_ptr<RealtimeQueue>> RealtimeRegistry::StartRealtimeLog(uint32_t chan_id) {
  absl::MutexLock lock(&mu_);
  auto it = chans_.find(chan_id);
  if (it == chans_.end()) {
    return NoChannel(chan_id);
  }
  {
    // The flag is set under the channel's lock, which SendRealtimeLog also takes while it reads
    // the flag.
    absl::MutexLock chan_lock(&it->second->chan_mu);
    it->second->enabled = true;
  }
  // Started: the losses of the disabled channel are over.
  it->second->disabled.Flush();
  return it->second->queue;
}

absl::Status RealtimeRegistry::StopRealtimeLog(uint32_t chan_id) {
  absl::MutexLock lock(&mu_);
  auto it = chans_.find(chan_id);
  if (it == chans_.end()) {
    return NoChannel(chan_id);
  }
  absl::MutexLock chan_lock(&it->second->chan_mu);
  it->second->enabled = false;
  return absl::OkStatus();
}

absl::Status RealtimeRegistry::DeleteLogChan(uint32_t chan_id) {
  std::shared_ptr<Channel> chan;
  {
    absl::MutexLock lock(&mu_);
    auto it = chans_.find(chan_id);
    if (it == chans_.end()) {
      return NoChannel(chan_id);
    }
    // Moving the shared pointer out keeps the channel alive after the erase, so the flushes and
    // the close can run without the registry lock.
    chan = std::move(it->second);
    chans_.erase(it);
  }
  chan->full.Flush();
  chan->disabled.Flush();
  // Outside the locks: closing runs a waiting reader's callback.
  chan->queue->Close();
  return absl::OkStatus();
}

void RealtimeRegistry::SendRealtimeLog(const RealtimeItem& item) {
  absl::InlinedVector<std::shared_ptr<Channel>, 4> targets;
  {
    absl::ReaderMutexLock lock(&mu_);
    for (const auto& [id, chan] : chans_) {
      absl::MutexLock chan_lock(&chan->chan_mu);
      // Disabled and full channels are checked before the filters, so they log a loss even for
      // events their filters would reject.
      if (!chan->enabled) {
        chan->disabled.Note(item);
        continue;
      }
      if (chan->queue->Size() >= chan->queue->Capacity()) {
        chan->full.Note(item);
        continue;
      }
      if (chan->Accepts(item->Event)) {
        targets.push_back(chan);
      }
    }
  }
  // Outside the locks: feeding a queue may run its waiting reader's callback.
  // Two events offered at once may both have found the last free place; the
  // later one is then lost like any event that finds the queue full.
  for (const auto& chan : targets) {
    // A failed send to a queue closed in the meantime by DeleteLogChan is not counted as a loss.
    if (!chan->queue->TrySend(item) && !chan->queue->IsClosed()) {
      chan->full.Note(item);
    }
  }
}

absl::Status RealtimeRegistry::HandleNotifyEvent(const proto::packet::SimplePacket& packet) {
  const auto& h = packet.Header;
  auto payload = packet.Payload();
  // Each notification gets its own item, which is shared by every queue that takes it.
  auto item = std::make_shared<data::KXEventWithTemperature>();
  if (absl::Status s = util::conv::FromBytes(payload, item->Event); !s.ok()) {
    absl::Status err = util::err::Wrap(s, "Invalid log record");
    // A device can send any number of these.
    invalid_records_.Note(h.DeviceID, err);
    return err;
  }
  // The temperature comes from the header's Param2, not from the payload.
  item->Temperature = h.Param2;
  if (util::log::Enabled(util::log::kTrace)) {
    util::log::WithEvent(*item).Tracef("Handle notify event");
  }
  SendRealtimeLog(item);
  return absl::OkStatus();
}

size_t RealtimeRegistry::ChannelCount() const {
  // The reader lock is enough here, since only the size is read.
  absl::ReaderMutexLock lock(&mu_);
  return chans_.size();
}

}  // namespace proto::command::event
