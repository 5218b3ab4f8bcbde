#pragma once

// The count of API calls in flight, process-wide, for the idle trimmer
// (idle_trim.h): every call marks itself with a CallScope.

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

// Calls in flight now, and calls ended since the process started.
struct CallCounts {
  int64_t in_flight = 0;
  uint64_t ended = 0;
};
CallCounts GetCallCounts();

}  // namespace util::mem
