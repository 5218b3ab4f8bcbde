#pragma once

// Waiting in tests for a condition that another thread brings about.
//
// A test that checks state right after an action races the threads that
// carry the action out; a fixed sleep only makes the race rarer. WaitFor
// polls the condition until it holds or a deadline passes, so a loaded
// machine costs time, not a false failure, and a broken condition still
// fails once the deadline is over.

#include <chrono>
#include <thread>

namespace test_support {

// A deadline for conditions that hold within milliseconds on an idle
// machine: long enough for a loaded one, short enough to fail soon.
inline constexpr std::chrono::milliseconds kWaitTimeout = std::chrono::seconds(10);

// Sanitizer builds run several times slower (threads end later, timers fire
// late): a bound on how soon something must happen, which a test checks as
// a behaviour of the gateway, stretches by this factor there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// Calls `condition` until it returns true or `timeout` has passed, pausing a
// millisecond between calls; returns its last result. Use as
// `ASSERT_TRUE(WaitFor([&] { return ...; }))`.
template <typename Condition>
bool WaitFor(Condition&& condition, std::chrono::milliseconds timeout = kWaitTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return condition();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
