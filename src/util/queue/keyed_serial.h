#pragma once

// KeyedSerial<K>: runs asynchronous steps one after another per key, without
// a thread or a lock held while a step waits. A step is started with a
// `finished` callback and calls it exactly once, from any thread, when it
// has ended (its device exchanges answered or failed); the next step queued
// under the same key starts then, on that thread. Steps of different keys
// run independently.
//
// A step starts on the thread that queued it when its key is idle, else on
// the thread that finished the step before it; it must not block. A chain of
// steps that finish at once runs as a loop, not as nested calls.
//
// The table holds only keys with queued or running steps. A step may finish
// after the table is gone (a reply or time-out that arrives while its owner
// shuts down): its state outlives the table until then, and no queued step
// starts once the table is destroyed.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"

namespace util::queue {

template <typename K>
class KeyedSerial {
 public:
  using Finished = std::function<void()>;
  using Step = std::function<void(Finished finished)>;

  KeyedSerial() = default;
  ~KeyedSerial() {
    absl::MutexLock lock(&state_->mu);
    state_->closed = true;
  }
  KeyedSerial(const KeyedSerial&) = delete;
  KeyedSerial& operator=(const KeyedSerial&) = delete;

  // Queues `step` under `key`; starts it at once when the key is idle.
  void Run(const K& key, Step step) {
    {
      absl::MutexLock lock(&state_->mu);
      Line& line = state_->lines[key];
      line.waiting.push_back(std::move(step));
      if (line.running) {
        return;
      }
      line.running = true;
    }
    Drain(state_, key);
  }

  // Keys with a running step (tests).
  size_t ActiveKeys() const {
    absl::MutexLock lock(&state_->mu);
    return state_->lines.size();
  }

 private:
  struct Line {
    std::deque<Step> waiting;
    bool running = false;
    // Set when the running step finished while its starter was still inside
    // it: the starter's loop takes the next step.
    bool finished_inline = false;
    bool starting = false;
  };
  // Shared with every running step's `finished` callback.
  struct State {
    absl::Mutex mu;
    std::map<K, Line> lines ABSL_GUARDED_BY(mu);
    bool closed ABSL_GUARDED_BY(mu) = false;
  };

  // Starts the steps of `key` one by one while each finishes before its
  // start returns; returns once a step is left running or none is left (or
  // the table is gone).
  static void Drain(const std::shared_ptr<State>& state, const K& key) {
    for (;;) {
      Step step;
      {
        absl::MutexLock lock(&state->mu);
        Line& line = state->lines[key];
        if (line.waiting.empty() || state->closed) {
          state->lines.erase(key);
          return;
        }
        step = std::move(line.waiting.front());
        line.waiting.pop_front();
        line.starting = true;
        line.finished_inline = false;
      }
      step([state, key] { Finish(state, key); });
      {
        absl::MutexLock lock(&state->mu);
        Line& line = state->lines[key];
        line.starting = false;
        if (!line.finished_inline) {
          return;  // still running: its Finish takes the next step
        }
      }
    }
  }

  static void Finish(const std::shared_ptr<State>& state, const K& key) {
    {
      absl::MutexLock lock(&state->mu);
      Line& line = state->lines[key];
      if (line.starting) {
        line.finished_inline = true;  // the starter's loop goes on
        return;
      }
    }
    Drain(state, key);
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace util::queue
