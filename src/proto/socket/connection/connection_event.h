#pragma once

// Connection events: what the connection table tells its listener (the
// DeviceManager) when a device's connection is identified or ends, and the
// queue that carries them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "util/queue/queue.h"

namespace proto::socket::connection {

enum class ConnectionEventType : int32_t {
  DISCONNECTED = 0,
  TCP_CONNECTED = 1,
  TLS_CONNECTED = 2,
};
// The name, or "ConnectionEventType(<n>)".
std::string String(ConnectionEventType type);
std::string FormatValue(ConnectionEventType type, bool plus);

struct ConnectionEvent {
  uint32_t DeviceID = 0;
  ConnectionEventType Type = ConnectionEventType::DISCONNECTED;
  bool operator==(const ConnectionEvent&) const = default;
};
std::string FormatValue(const ConnectionEvent& event, bool plus);

// A bounded queue of connection events that never loses the end of a
// connection. Up to `capacity` events wait in order (capacity 0: only while
// a receiver waits). When it is full, a connected event is dropped, but a
// DISCONNECTED event is kept by its device ID, once per device, and handed
// out after the queued events: a mass disconnect beyond the capacity would
// otherwise leave devices listed as connected that have no connection. One
// kept end stands for every end of that device's connections, which is all
// its receiver needs (it checks whether a newer connection of the device is
// registered before it sets the status), and the kept IDs are bounded by
// the devices that have been connected. Any thread; never blocks a sender.
class ConnectionEventQueue {
 public:
  explicit ConnectionEventQueue(size_t capacity) : capacity_(capacity) {}
  ConnectionEventQueue(const ConnectionEventQueue&) = delete;
  ConnectionEventQueue& operator=(const ConnectionEventQueue&) = delete;

  size_t Capacity() const { return capacity_; }

  // Queues `event` without waiting, or keeps an end beyond the capacity;
  // false when a connected event is dropped or the queue is closed.
  bool TrySend(const ConnectionEvent& event);
  // The next event without waiting.
  std::optional<ConnectionEvent> TryReceive();
  // The next event, waiting for one; nullopt once closed and drained.
  std::optional<ConnectionEvent> Receive() { return ReceiveUntil(std::nullopt).second; }
  // Waits at most `timeout`; the event is set exactly with kItem.
  std::pair<util::queue::RecvStatus, std::optional<ConnectionEvent>> ReceiveFor(std::chrono::nanoseconds timeout) {
    return ReceiveUntil(std::chrono::steady_clock::now() + timeout);
  }
  // Idempotent: senders fail from now on; receivers drain what waits, then
  // learn that the queue is closed.
  void Close();

 private:
  std::pair<util::queue::RecvStatus, std::optional<ConnectionEvent>> ReceiveUntil(
      std::optional<std::chrono::steady_clock::time_point> deadline);
  std::optional<ConnectionEvent> TakeLocked();

  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<ConnectionEvent> queued_;
  std::deque<uint32_t> kept_ends_;              // in the order they came
  std::unordered_set<uint32_t> kept_end_ids_;   // the same IDs, for lookup
  size_t waiting_ = 0;                          // receivers blocked now
  bool closed_ = false;
};

}  // namespace proto::socket::connection
