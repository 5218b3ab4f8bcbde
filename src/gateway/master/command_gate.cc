#include "gateway/master/command_gate.h"

#include <algorithm>
#include <utility>

namespace gateway::master {

CommandGate::CommandGate(const CommandLimits& limits)
    : max_in_flight_(std::max<size_t>(limits.max_in_flight, 1)),
      max_running_(std::max<size_t>(limits.max_running, 1)),
      max_unsent_bytes_(std::max<size_t>(limits.max_unsent_bytes, 1)) {}

void CommandGate::Read(Request request) {
  ++read_;
  ++in_flight_;
  waiting_.push_back(std::move(request));
}

CommandGate::Request CommandGate::Start() {
  if (waiting_.empty() || running_ >= max_running_ || !BytesBelowBound()) {
    return nullptr;
  }
  Request next = std::move(waiting_.front());
  waiting_.pop_front();
  ++running_;
  NotePeak();
  return next;
}

void CommandGate::Finished(size_t bytes, bool queued) {
  --running_;
  // The largest answer lately: a larger one counts at once, smaller ones
  // wear it down slowly.
  expected_ = std::max(bytes, expected_ - expected_ / 32);
  if (queued) {
    unsent_bytes_ += bytes;
  } else {
    --in_flight_;
  }
  NotePeak();
}

void CommandGate::Written(size_t bytes) {
  --in_flight_;
  unsent_bytes_ -= bytes;
}

size_t CommandGate::DropWaiting() {
  const size_t n = waiting_.size();
  in_flight_ -= n;
  waiting_.clear();
  return n;
}

bool CommandGate::MayRead() const { return in_flight_ < max_in_flight_ && BytesBelowBound(); }

CommandCounts CommandGate::Counts() const {
  CommandCounts c;
  c.read = read_;
  c.in_flight = in_flight_;
  c.waiting = waiting_.size();
  c.running = running_;
  c.unsent_bytes = unsent_bytes_;
  c.expected_answer_bytes = expected_;
  c.held_bytes = HeldBytes();
  c.peak_held_bytes = peak_held_;
  return c;
}

void CommandGate::NotePeak() { peak_held_ = std::max(peak_held_, HeldBytes()); }

}  // namespace gateway::master
