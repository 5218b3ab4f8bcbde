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

enum class LossKind { kDisabled, kFull };

absl::Status NoChannel(uint32_t chan_id) { return util::err::Error(absl::StrCat("Chan ", chan_id, " does not exist")); }

}  // namespace

struct RealtimeRegistry::Channel {
  Channel(std::vector<uint32_t> devices, std::vector<uint32_t> codes, size_t capacity)
      : queue(std::make_shared<RealtimeQueue>(capacity)),
        deviceFilter(std::move(devices)),
        eventFilter(std::move(codes)) {}

  // Whether the filters let `event` in.
  bool Accepts(const data::KXEvent& event) const {
    if (!deviceFilter.empty() &&
        std::find(deviceFilter.begin(), deviceFilter.end(), event.DeviceID) == deviceFilter.end()) {
      return false;
    }
    if (eventFilter.empty()) {
      return true;
    }
    const uint32_t high = event.Code & 0xFF00u;
    return std::any_of(eventFilter.begin(), eventFilter.end(), [high](uint32_t c) { return (c & 0xFFFFu) == high; });
  }

  // Counts a lost event and writes the warning when it is due.
  void NoteLoss(uint32_t chan_id, LossKind kind, const RealtimeItem& item) ABSL_EXCLUSIVE_LOCKS_REQUIRED(chan_mu) {
    (kind == LossKind::kFull ? last_full : last_disabled) = item;
    WriteLoss(chan_id, kind, Warning(kind).Note());
  }
  // Writes the warning for `count` losses (none: nothing), naming the last
  // event lost.
  void WriteLoss(uint32_t chan_id, LossKind kind, int64_t count) ABSL_EXCLUSIVE_LOCKS_REQUIRED(chan_mu) {
    if (count == 0) {
      return;
    }
    const RealtimeItem& last = kind == LossKind::kFull ? last_full : last_disabled;
    util::log::Entry entry =
        util::log::CoalescedWarning::With(last != nullptr ? util::log::WithEvent(*last) : util::log::Entry(), count);
    if (kind == LossKind::kFull) {
      entry.Warningf("Monitoring queue for %d is full", chan_id);
    } else {
      entry.Warningf("Monitoring for %d is disabled", chan_id);
    }
  }
  util::log::CoalescedWarning& Warning(LossKind kind) { return kind == LossKind::kFull ? full : disabled; }

  // The loss warnings, per channel (one subscriber's stream) and kind.
  util::log::CoalescedWarning full;
  util::log::CoalescedWarning disabled;
  absl::Mutex chan_mu;
  bool enabled ABSL_GUARDED_BY(chan_mu) = false;
  RealtimeItem last_full ABSL_GUARDED_BY(chan_mu);
  RealtimeItem last_disabled ABSL_GUARDED_BY(chan_mu);
  const std::shared_ptr<RealtimeQueue> queue;
  const std::vector<uint32_t> deviceFilter;
  const std::vector<uint32_t> eventFilter;
};

RealtimeRegistry::RealtimeRegistry()
    : ids_(static_cast<std::mt19937::result_type>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count())) {}

RealtimeRegistry::~RealtimeRegistry() = default;

absl::StatusOr<uint32_t> RealtimeRegistry::MakeLogChan(std::vector<uint32_t> device_ids,
                                                       std::vector<uint32_t> event_codes, int64_t queue_size) {
  if (queue_size < 0) {
    return util::err::Error(absl::StrCat("Invalid queue size: ", queue_size));
  }
  auto chan = std::make_shared<Channel>(std::move(device_ids), std::move(event_codes), static_cast<size_t>(queue_size));
  absl::MutexLock lock(&mu_);
  uint32_t id = static_cast<uint32_t>(ids_());
  while (chans_.contains(id)) {
    id = static_cast<uint32_t>(ids_());
  }
  chans_.emplace(id, std::move(chan));
  return id;
}

absl::StatusOr<std::shared_ptr<RealtimeQueue>> RealtimeRegistry::StartRealtimeLog(uint32_t chan_id) {
  absl::MutexLock lock(&mu_);
  auto it = chans_.find(chan_id);
  if (it == chans_.end()) {
    return NoChannel(chan_id);
  }
  absl::MutexLock chan_lock(&it->second->chan_mu);
  it->second->enabled = true;
  // Started: the losses of the disabled channel are over.
  it->second->WriteLoss(chan_id, LossKind::kDisabled, it->second->disabled.TakeAll());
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
    chan = std::move(it->second);
    chans_.erase(it);
  }
  {
    absl::MutexLock chan_lock(&chan->chan_mu);
    chan->WriteLoss(chan_id, LossKind::kFull, chan->full.TakeAll());
    chan->WriteLoss(chan_id, LossKind::kDisabled, chan->disabled.TakeAll());
  }
  // Outside the locks: closing runs a waiting reader's callback.
  chan->queue->Close();
  return absl::OkStatus();
}

void RealtimeRegistry::SendRealtimeLog(const RealtimeItem& item) {
  absl::InlinedVector<std::pair<uint32_t, std::shared_ptr<Channel>>, 4> targets;
  {
    absl::ReaderMutexLock lock(&mu_);
    for (const auto& [id, chan] : chans_) {
      absl::MutexLock chan_lock(&chan->chan_mu);
      if (!chan->enabled) {
        chan->NoteLoss(id, LossKind::kDisabled, item);
        continue;
      }
      if (chan->queue->Size() >= chan->queue->Capacity()) {
        chan->NoteLoss(id, LossKind::kFull, item);
        continue;
      }
      if (chan->Accepts(item->Event)) {
        targets.emplace_back(id, chan);
      }
    }
  }
  // Outside the locks: feeding a queue may run its waiting reader's callback.
  // Two events offered at once may both have found the last free place; the
  // later one is then lost like any event that finds the queue full.
  for (auto& [id, chan] : targets) {
    if (chan->queue->TrySend(item)) {
      // The queue takes events again: the losses not yet reported get their
      // line once one is due (one load while there are none).
      if (int64_t lost = chan->full.TakeDue()) {
        absl::MutexLock chan_lock(&chan->chan_mu);
        chan->WriteLoss(id, LossKind::kFull, lost);
      }
    } else if (!chan->queue->IsClosed()) {
      absl::MutexLock chan_lock(&chan->chan_mu);
      chan->NoteLoss(id, LossKind::kFull, item);
    }
  }
}

absl::Status RealtimeRegistry::HandleNotifyEvent(const proto::packet::SimplePacket& packet) {
  const auto& h = packet.Header;
  auto payload = packet.Payload();
  auto item = std::make_shared<data::KXEventWithTemperature>();
  if (absl::Status s = util::conv::FromBytes(payload, item->Event); !s.ok()) {
    absl::Status err = util::err::Wrap(s, "Invalid log record");
    // A device can send any number of these.
    if (int64_t n = invalid_records_.Note()) {
      util::log::CoalescedWarning::With(util::log::Entry(), n).Errorf("%s", util::fmt::V(err));
    }
    return err;
  }
  item->Temperature = h.Param2;
  if (util::log::Enabled(util::log::kTrace)) {
    util::log::WithEvent(*item).Tracef("Handle notify event");
  }
  SendRealtimeLog(item);
  return absl::OkStatus();
}

size_t RealtimeRegistry::ChannelCount() const {
  absl::ReaderMutexLock lock(&mu_);
  return chans_.size();
}

}  // namespace proto::command::event
