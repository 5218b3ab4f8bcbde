#pragma once

// Await: the blocking form of an asynchronous device operation, for callers
// on their own threads (gRPC handlers, tests, the reconnect task). It starts
// the operation with a completion callback and waits for it. An I/O thread
// must never wait for the event loop it is part of: there Await refuses with
// an error instead of dead-locking.
//
// While it waits for a call that has a cancellation token (util/cancel), it
// polls the token: once the caller has gone, the token wakes the operation's
// waits, which end at once, and Await returns their error. It always waits
// for the operation's end, so an operation may use what the caller owns
// (its arguments, its stack) until it calls back.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/socket/io/io_thread.h"
#include "util/cancel/call_token.h"

namespace proto::socket::io {

inline constexpr char kBlockingOnIoThread[] = "blocking wait on a device I/O thread";

// `T` is absl::Status or absl::StatusOr<...>; `start` receives the callback
// that completes the wait (callable once, from any thread).
template <typename T>
T Await(const std::function<void(std::function<void(T)>)>& start) {
  if (InIoThread()) {
    return T(absl::FailedPreconditionError(kBlockingOnIoThread));
  }
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> result;
  };
  auto state = std::make_shared<State>();
  start([state](T value) {
    {
      std::lock_guard lock(state->mu);
      state->result.emplace(std::move(value));
    }
    state->cv.notify_one();
  });
  const util::cancel::TokenPtr token = util::cancel::Current();
  std::unique_lock lock(state->mu);
  auto ended = [&] { return state->result.has_value(); };
  if (token == nullptr) {
    state->cv.wait(lock, ended);
  } else {
    while (!state->cv.wait_for(lock, util::cancel::kPollInterval, ended)) {
      lock.unlock();
      token->Poll();
      lock.lock();
    }
  }
  return std::move(*state->result);
}

}  // namespace proto::socket::io
