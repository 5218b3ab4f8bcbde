#include "util/mem/calls.h"

#include <atomic>

namespace util::mem {
namespace {

std::atomic<int64_t> in_flight{0};
std::atomic<uint64_t> ended{0};

}  // namespace

CallScope::CallScope() { in_flight.fetch_add(1, std::memory_order_relaxed); }

CallScope::~CallScope() {
  in_flight.fetch_sub(1, std::memory_order_relaxed);
  ended.fetch_add(1, std::memory_order_relaxed);
}

CallCounts GetCallCounts() {
  return {in_flight.load(std::memory_order_relaxed), ended.load(std::memory_order_relaxed)};
}

}  // namespace util::mem
