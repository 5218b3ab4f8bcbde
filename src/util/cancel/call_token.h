#pragma once

// The cancellation of one served call: a token set once when the call's
// caller has gone (a gRPC client that cancelled or whose deadline passed),
// so that what the call waits for stops early instead of holding a thread
// for the whole time-out.
//
// The gRPC wrapper makes a token per call with a probe that asks the call
// whether its client is still there, and installs it on the thread serving
// the call (ScopedToken). Implementations know nothing of gRPC and work the
// same without a token: the master link's calls, tests and the gateway's
// own tasks have none, and then nothing here changes what they do.
//
//   - Blocking waits on the serving thread (socket::io::Await, the UDP
//     socket's waits) Poll the token at least every kPollInterval while
//     they wait: Poll asks the probe and cancels the token once the caller
//     has gone.
//   - Asynchronous steps started for the call take the thread's token
//     (Current) with them and register a wake-up (OnCancel): a wait for a
//     device reply then ends at once instead of at its time-out, and a step
//     that starts after the cancellation sends nothing. Code that starts a
//     later step of the same call on another thread installs the token there
//     for that time (ScopedToken), so that the step finds it too.
//
// The probe is asked only on the thread that made the token and only until
// DetachProbe (the end of the call): steps that outlive the call keep the
// token and read its state, never the call.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"

namespace util::cancel {

// How often a blocking wait asks whether its caller is still there.
inline constexpr std::chrono::milliseconds kPollInterval{100};

// The error of a wait or a step that stopped because its caller has gone.
absl::Status CallerGoneError();

class CallToken {
 public:
  using Probe = std::function<bool()>;  // true once the caller has gone

  // A token cancelled only by Cancel.
  CallToken() = default;
  // A token that Poll on the calling thread also cancels when `probe` says so.
  explicit CallToken(Probe probe);
  CallToken(const CallToken&) = delete;
  CallToken& operator=(const CallToken&) = delete;

  // Any thread.
  bool Cancelled() const;
  // Asks the probe (on the thread that made the token, until DetachProbe)
  // and cancels the token when the caller has gone; returns Cancelled().
  bool Poll();
  // Any thread. The first call runs every registered wake-up on this thread,
  // without the token's lock held; later calls do nothing.
  void Cancel();
  // Registers `wake` to run once on cancellation and returns its id; when
  // the token is cancelled already, runs `wake` at once and returns 0.
  uint64_t OnCancel(std::function<void()> wake);
  // Withdraws a wake-up that has not run (0 and unknown ids do nothing).
  void Remove(uint64_t id);
  // The call has ended: Poll no longer asks the probe. Same thread as the
  // constructor.
  void DetachProbe();

 private:
  // A Multi call's waits, one per device, register and withdraw their
  // wake-ups from every I/O thread at once: each thread works in a shard of
  // its own (by thread), so that they do not queue on one lock, and whether
  // the token is cancelled is read without any.
  static constexpr uint64_t kShards = 16;
  struct alignas(64) Shard {
    absl::Mutex mu;
    std::map<uint64_t, std::function<void()>> wakes ABSL_GUARDED_BY(mu);
    uint64_t last_id ABSL_GUARDED_BY(mu) = 0;
  };

  const std::thread::id owner_ = std::this_thread::get_id();
  Probe probe_;  // owner thread only
  std::atomic<bool> cancelled_{false};
  Shard shards_[kShards];
};

using TokenPtr = std::shared_ptr<CallToken>;

// The token of the call the calling thread serves or works for; null when
// there is none.
const TokenPtr& Current();

// Makes `token` (null allowed) the calling thread's current token for the
// scope's life and puts the previous one back after.
class ScopedToken {
 public:
  explicit ScopedToken(TokenPtr token);
  ~ScopedToken();
  ScopedToken(const ScopedToken&) = delete;
  ScopedToken& operator=(const ScopedToken&) = delete;

 private:
  TokenPtr previous_;
};

}  // namespace util::cancel
