/*
 * Holds four process-wide counters, bumped with relaxed additions by CallScope and the Note
 * functions and read by GetActivity. Only their changes between samples are used, so no ordering
 * between them is needed.
 */
#include "util/mem/calls.h"

#include <atomic>

namespace util::mem {
namespace {

std::atomic<int64_t> in_flight{0};
std::atomic<uint64_t> ended{0};
// Bumped by every device I/O thread: apart from the calls' counters.
alignas(64) std::atomic<uint64_t> device_work{0};
std::atomic<uint64_t> released{0};

}  // namespace

CallScope::CallScope() { in_flight.fetch_add(1, std::memory_order_relaxed); }

CallScope::~CallScope() {
  in_flight.fetch_sub(1, std::memory_order_relaxed);
  ended.fetch_add(1, std::memory_order_relaxed);
}

void NoteDeviceWork() { device_work.fetch_add(1, std::memory_order_relaxed); }

// An ended connection counts both as released memory and as device work.
void NoteConnectionEnded() {
  released.fetch_add(1, std::memory_order_relaxed);
  device_work.fetch_add(1, std::memory_order_relaxed);
}

void NoteThreadEnded() { released.fetch_add(1, std::memory_order_relaxed); }

// The four values are loaded separately, so one sample may mix neighbouring moments.
Activity GetActivity() {
  return {in_flight.load(std::memory_order_relaxed), ended.load(std::memory_order_relaxed),
          device_work.load(std::memory_order_relaxed), released.load(std::memory_order_relaxed)};
}

}  // namespace util::mem
