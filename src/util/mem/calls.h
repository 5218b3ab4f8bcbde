#pragma once

// What the gateway is doing, process-wide, for the idle trimmer
// (idle_trim.h): every API call marks itself with a CallScope; the device
// side counts its socket reads and its connections made and ended; a pool
// thread that retires counts its end.

#include <cstdint>

namespace util::mem {

// Marks one API call in flight for its lifetime; any thread. Costs two
// relaxed atomic additions.
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

// Counts one unit of device-side work: a read from a device socket or a
// device connection made. Any thread; one relaxed atomic addition, on a
// cache line of its own.
void NoteDeviceWork();
// Counts a device connection whose memory has just been freed (also a unit
// of device-side work). Any thread.
void NoteConnectionEnded();
// Counts a pool thread that retires: what it cached of the heap goes back
// to it. Any thread.
void NoteThreadEnded();

// Everything counted so far: calls in flight now, calls ended, device-side
// work, and device connections and pool threads ended (each leaves freed
// memory behind), since the process started.
struct Activity {
  int64_t in_flight = 0;
  uint64_t ended = 0;
  uint64_t device_work = 0;
  uint64_t released = 0;
};
Activity GetActivity();

}  // namespace util::mem
