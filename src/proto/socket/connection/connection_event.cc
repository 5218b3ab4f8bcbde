/*
 * Names connection event types for logs and implements the bounded event queue. TrySend appends
 * under the mutex or, when the queue is full, keeps a DISCONNECTED by device ID. TakeLocked hands
 * out queued events first and kept ends after them. ReceiveUntil waits on the condition variable
 * and counts itself in waiting_, so a send made while it waits finds room even at capacity 0.
 * Close only sets the flag and wakes every receiver, and receivers drain what is left before they
 * report kClosed.
 */
#include "proto/socket/connection/connection_event.h"

#include "absl/strings/str_cat.h"

namespace proto::socket::connection {

std::string String(ConnectionEventType type) {
  switch (type) {
    case ConnectionEventType::DISCONNECTED:
      return "DISCONNECTED";
    case ConnectionEventType::TCP_CONNECTED:
      return "TCP_CONNECTED";
    case ConnectionEventType::TLS_CONNECTED:
      return "TLS_CONNECTED";
  }
  // A value outside the enum falls through the switch, so a cast of 7 prints
  // "ConnectionEventType(7)".
  return absl::StrCat("ConnectionEventType(", static_cast<int32_t>(type), ")");
}

std::string FormatValue(ConnectionEventType type, bool) { return String(type); }

std::string FormatValue(const ConnectionEvent& event, bool plus) {
  return plus ? absl::StrCat("{DeviceID:", event.DeviceID, " Type:", String(event.Type), "}")
              : absl::StrCat("{", event.DeviceID, " ", String(event.Type), "}");
}

bool ConnectionEventQueue::TrySend(const ConnectionEvent& event) {
  {
    std::lock_guard lock(mu_);
    if (closed_) {
      return false;
    }
    // Each blocked receiver raises the limit by one. With capacity 0 and one receiver waiting, the
    // first event is queued (0 < 0 + 1) and a second one is not.
    if (queued_.size() < capacity_ + waiting_) {
      queued_.push_back(event);
    } else if (event.Type == ConnectionEventType::DISCONNECTED) {
      // A second end for a device already kept is absorbed into the first, and TrySend still
      // returns true.
      if (kept_end_ids_.insert(event.DeviceID).second) {
        kept_ends_.push_back(event.DeviceID);
      }
    } else {
      return false;
    }
  }
  // The notify runs after the lock is released, and it also runs for a kept end.
  ready_.notify_one();
  return true;
}

std::optional<ConnectionEvent> ConnectionEventQueue::TakeLocked() {
  if (!queued_.empty()) {
    ConnectionEvent event = queued_.front();
    queued_.pop_front();
    return event;
  }
  if (!kept_ends_.empty()) {
    const uint32_t id = kept_ends_.front();
    kept_ends_.pop_front();
    // Clearing the ID from the set lets a later end of the same device be kept again.
    kept_end_ids_.erase(id);
    return ConnectionEvent{id, ConnectionEventType::DISCONNECTED};
  }
  return std::nullopt;
}

std::optional<ConnectionEvent> ConnectionEventQueue::TryReceive() {
  std::lock_guard lock(mu_);
  return TakeLocked();
}

std::pair<util::queue::RecvStatus, std::optional<ConnectionEvent>> ConnectionEventQueue::ReceiveUntil(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (std::optional<ConnectionEvent> event = TakeLocked()) {
      return {util::queue::RecvStatus::kItem, event};
    }
    if (closed_) {
      return {util::queue::RecvStatus::kClosed, std::nullopt};
    }
    // The count must rise before the wait so that a TrySend during the wait sees room for this
    // receiver.
    ++waiting_;
    bool timed_out = false;
    if (deadline) {
      timed_out = ready_.wait_until(lock, *deadline) == std::cv_status::timeout;
    } else {
      ready_.wait(lock);
    }
    --waiting_;
    // A timeout still loops back if an event or close arrived with it. Spurious wakeups also loop.
    if (timed_out && queued_.empty() && kept_ends_.empty() && !closed_) {
      return {util::queue::RecvStatus::kTimeout, std::nullopt};
    }
  }
}

void ConnectionEventQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  ready_.notify_all();
}

}  // namespace proto::socket::connection
