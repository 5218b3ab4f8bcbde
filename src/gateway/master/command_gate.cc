/*
 * Keeps the gate's counts and the per-method expectations that decide when a waiting command may
 * start and whether another may be read. Read appends a command to its method's queue. Start takes
 * the oldest command expecting a small answer, or the oldest other one if its expected answer
 * fits, and moves it to running. Finished folds the answer's size into its method's average and
 * decaying peak, then either queues the bytes or ends the command. Written releases queued bytes.
 * waiting_methods_ and running_methods_ list only methods with work, so each scan covers active
 * methods, not all of them.
 */
#include "gateway/master/command_gate.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace gateway::master {

// Each bound is raised to at least 1 so that the divisions below never divide by 0. With the
// defaults (1024 in flight, 32 MiB unsent), small_bytes_ is 32768 and unknown_bytes_ is 1 MiB, so
// an unseen method that may answer large starts 32 commands at a time. methods_ gets at least one
// slot, and its last slot also stands for any method number out of range (IndexOf).
CommandGate::CommandGate(const CommandLimits& limits, size_t methods, const util::mem::Ledger& requests)
    : max_in_flight_(std::max<size_t>(limits.max_in_flight, 1)),
      max_unsent_bytes_(std::max<size_t>(limits.max_unsent_bytes, 1)),
      read_room_(kReadCopies * std::max<size_t>(limits.max_request_size, 1)),
      max_request_bytes_(std::max(limits.max_request_bytes, read_room_)),
      requests_(requests),
      half_life_s_(std::max(std::chrono::duration<double>(limits.expectation_half_life).count(), 1e-3)),
      small_bytes_(max_unsent_bytes_ / max_in_flight_),
      unknown_bytes_(std::max(max_unsent_bytes_ / kUnknownWave, small_bytes_ + 1)),
      methods_(std::max<size_t>(methods, 1)) {}

// The peak halves every half-life since the last answer: a 4 MiB peak recorded 2 s ago with a 1 s
// half-life counts as 1 MiB now. A `now` before `at` counts as age 0, so it never raises the peak.
double CommandGate::PeakAt(const Method& m, Clock::time_point now) const {
  const double age = std::max(std::chrono::duration<double>(now - m.at).count(), 0.0);
  return m.peak * std::exp2(-age / half_life_s_);
}

double CommandGate::ExpectedOf(const Method& m, Clock::time_point now) const {
  return std::max(m.typical, PeakAt(m, now));
}

size_t CommandGate::Expected(uint32_t method, Clock::time_point now) const {
  return static_cast<size_t>(ExpectedOf(methods_[IndexOf(method)], now));
}

size_t CommandGate::HeldBytes(Clock::time_point now, bool* large_running) const {
  // Summed in double, and cut to size_t only once at the end.
  double held = static_cast<double>(unsent_bytes_);
  bool large = false;
  for (uint32_t i : running_methods_) {
    const Method& m = methods_[i];
    const double expected = ExpectedOf(m, now);
    held += expected * static_cast<double>(m.running);
    large |= !Small(expected);
  }
  if (large_running != nullptr) {
    *large_running = large;
  }
  return static_cast<size_t>(held);
}

// Methods sit in unordered lists, each method storing its index in the list through `place`, so
// that adding and removing take constant time. SIZE_MAX marks a method that is not in the list,
// which makes a repeated AddTo do nothing.
void CommandGate::AddTo(std::vector<uint32_t>& list, size_t Method::*place, std::vector<Method>& methods, uint32_t m) {
  if (methods[m].*place == SIZE_MAX) {
    methods[m].*place = list.size();
    list.push_back(m);
  }
}

void CommandGate::RemoveFrom(std::vector<uint32_t>& list, size_t Method::*place, std::vector<Method>& methods,
                             uint32_t m) {
  const size_t at = methods[m].*place;
  if (at == SIZE_MAX) {
    return;
  }
  // The last entry moves into the freed slot and its stored place is updated before the pop. When
  // `m` is itself last, both writes land on `m`, and the pop and the SIZE_MAX mark then undo them.
  list[at] = list.back();
  methods[list[at]].*place = at;
  list.pop_back();
  methods[m].*place = SIZE_MAX;
}

void CommandGate::Read(Request request, CommandKind kind, util::mem::Charge charge, Clock::time_point now) {
  const uint32_t index = IndexOf(kind.method);
  Method& m = methods_[index];
  // The starting expectation is set once, at a method's first read. It is 0 for a small type, so
  // such commands count as small until answers raise their expectation; any other type starts at
  // unknown_bytes_.
  if (!m.known) {
    m.known = true;
    m.typical = kind.small_type ? 0 : static_cast<double>(unknown_bytes_);
  }
  // read_ gives each command its read order, which Start compares to keep each class first-come,
  // first-served.
  m.waiting.push_back(Command{std::move(request), std::move(charge), index, read_++});
  AddTo(waiting_methods_, &Method::in_waiting, methods_, index);
  ++in_flight_;
  ++waiting_;
  NotePeaks(now);
}

bool CommandGate::Start(Clock::time_point now, Command* out) {
  // The oldest waiting command expecting a small answer, and the oldest of
  // the others, which the others wait behind.
  const Method* small = nullptr;
  const Method* large = nullptr;
  double large_expected = 0;
  // Each method's queue is already in read order, so comparing queue fronts finds the oldest
  // command of each class. A method's class follows its expectation now, which can change as its
  // peak wears off.
  for (uint32_t i : waiting_methods_) {
    const Method& m = methods_[i];
    const double expected = ExpectedOf(m, now);
    const bool is_small = Small(expected);
    const Method* oldest = is_small ? small : large;
    if (oldest != nullptr && oldest->waiting.front().order < m.waiting.front().order) {
      continue;
    }
    if (is_small) {
      small = &m;
    } else {
      large = &m;
      large_expected = expected;
    }
  }
  if (large != nullptr) {
    bool large_running = false;
    const double held = static_cast<double>(HeldBytes(now, &large_running));
    // The second test lets a command whose expectation exceeds the bound on its own still run. For
    // example, with a 32 MiB bound and 30 MiB held (10 of it queued), a command expecting 4 MiB
    // fails the first test but starts when no large command runs.
    const bool fits = held + large_expected <= static_cast<double>(max_unsent_bytes_) ||
                      (!large_running && unsent_bytes_ < max_unsent_bytes_);
    if (!fits) {
      large = nullptr;
    }
  }
  const Method* next = small;
  // The older of the two candidates goes first, so a small command passes a large one only when
  // the large one may not start or was read later.
  if (next == nullptr || (large != nullptr && large->waiting.front().order < next->waiting.front().order)) {
    next = large;
  }
  if (next == nullptr) {
    return false;
  }
  const auto index = static_cast<uint32_t>(next - methods_.data());
  Method& m = methods_[index];
  *out = std::move(m.waiting.front());
  m.waiting.pop_front();
  if (m.waiting.empty()) {
    RemoveFrom(waiting_methods_, &Method::in_waiting, methods_, index);
  }
  ++m.running;
  AddTo(running_methods_, &Method::in_running, methods_, index);
  --waiting_;
  ++running_;
  NotePeaks(now);
  return true;
}

void CommandGate::Finished(const Command& command, size_t answer_bytes, bool queued, Clock::time_point now) {
  const uint32_t index = IndexOf(command.method);
  Method& m = methods_[index];
  const auto bytes = static_cast<double>(answer_bytes);
  // The answer becomes the peak only if it exceeds what the old peak has worn down to, and the
  // decay restarts from now either way. typical moves an eighth of the way, so from 1 MiB a 0-byte
  // answer leaves 917504 bytes.
  m.peak = std::max(bytes, PeakAt(m, now));
  m.at = now;
  m.typical += (bytes - m.typical) / kAverageSteps;
  if (--m.running == 0) {
    RemoveFrom(running_methods_, &Method::in_running, methods_, index);
  }
  --running_;
  // A queued answer stays in flight until Written; a dropped one leaves flight here.
  if (queued) {
    unsent_bytes_ += answer_bytes;
  } else {
    --in_flight_;
  }
  NotePeaks(now);
}

// Each call must match one answer that Finished queued, with the same byte count, since both
// counters are unsigned.
void CommandGate::Written(size_t bytes) {
  --in_flight_;
  unsent_bytes_ -= bytes;
}

void CommandGate::DropWaiting(std::vector<Command>& dropped) {
  for (uint32_t i : waiting_methods_) {
    Method& m = methods_[i];
    for (Command& c : m.waiting) {
      dropped.push_back(std::move(c));
    }
    // Swapping with an empty deque releases the queue's storage. in_flight_ drops by the waiting
    // count only, because running commands stay in flight until Finished.
    std::deque<Command>().swap(m.waiting);
    m.in_waiting = SIZE_MAX;
  }
  waiting_methods_.clear();
  in_flight_ -= waiting_;
  waiting_ = 0;
}

// Reading stops at the in-flight cap, when queued answers reach the byte bound, or when the memory
// held for requests leaves less than read_room_ below max_request_bytes_.
bool CommandGate::MayRead() const {
  return in_flight_ < max_in_flight_ && unsent_bytes_ < max_unsent_bytes_ &&
         requests_.bytes() + read_room_ <= max_request_bytes_;
}

CommandCounts CommandGate::Counts(Clock::time_point now) const {
  CommandCounts c;
  c.read = read_;
  c.in_flight = in_flight_;
  c.waiting = waiting_;
  c.running = running_;
  c.unsent_bytes = unsent_bytes_;
  c.held_bytes = HeldBytes(now);
  c.peak_held_bytes = std::max(peak_held_, c.held_bytes);
  c.request_bytes = requests_.bytes();
  c.peak_request_bytes = requests_.peak();
  return c;
}

void CommandGate::NotePeaks(Clock::time_point now) {
  peak_held_ = std::max(peak_held_, HeldBytes(now));
}

}  // namespace gateway::master
