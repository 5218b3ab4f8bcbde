#pragma once

// The accounting of one session's command stream: which commands run, and
// whether the stream is read, so that neither the commands nor the answers
// the master has not read yet grow without bound.
//
// A command counts as in flight from its read until its answer has been
// written or dropped. It waits, as its request, until it may start; it runs;
// its answer is queued and written. Reading stops at `max_in_flight`
// commands in flight, so gRPC's flow control holds the master back.
//
// An answer's size is known only once its command has run, while the memory
// is taken as it runs. So the answers held are counted as the bytes queued
// or being written plus, for each command running, the size of an answer as
// expected now: the largest lately (each answer smaller than it takes a
// thirty-second off, so that one large log does not hold back the small
// commands that follow for long). A command starts only while fewer than
// `max_running` run and the answers held are below `max_unsent_bytes`, and
// the stream is not read while they are at it either. The answers held then
// stay within the byte bound plus one answer; only commands that start
// before answers as large as theirs were seen can add more, at most
// `max_running` of them at once.
//
// Not thread-safe: the stream calls it under its own lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace ruvo::master {
class CommandRequest;
}  // namespace ruvo::master

namespace gateway::master {

// The bounds of one session's command stream; 0 counts as 1 for each.
struct CommandLimits {
  // Commands read whose answer has not been written yet (waiting, running or
  // answered).
  size_t max_in_flight = 1024;
  // Commands running at once. Tens: enough to keep a prompt master's
  // devices busy (the master benchmark runs 64 at once), few enough that
  // the answers they make stay within the byte bound.
  size_t max_running = 64;
  // Bytes of answers queued or being written, with those expected from the
  // commands running.
  size_t max_unsent_bytes = 32u << 20;
};

// The counts of a command stream now (tests, benchmarks).
struct CommandCounts {
  uint64_t read = 0;        // commands read in all
  size_t in_flight = 0;     // read and not yet answered on the stream
  size_t waiting = 0;       // read and not started
  size_t running = 0;       // started and not finished
  size_t unsent_bytes = 0;  // of answers queued or being written
  size_t expected_answer_bytes = 0;  // what a running command's answer is expected to take
  size_t held_bytes = 0;       // unsent_bytes + running x expected_answer_bytes
  size_t peak_held_bytes = 0;  // the most held_bytes has been in the session
  bool reading = false;     // a read is outstanding
  bool ended = false;       // the stream has ended for the session
};

class CommandGate {
 public:
  using Request = std::shared_ptr<ruvo::master::CommandRequest>;

  explicit CommandGate(const CommandLimits& limits);

  // A command has been read: it waits to start.
  void Read(Request request);
  // The next waiting command if it may start now (counted as running from
  // then), else null.
  Request Start();
  // A running command has finished with an answer of `bytes`, queued for
  // writing when `queued`, else dropped (no longer in flight).
  void Finished(size_t bytes, bool queued);
  // A queued answer of `bytes` has been written, or dropped.
  void Written(size_t bytes);
  // Drops every waiting command (the stream has ended); how many there were.
  size_t DropWaiting();

  // Whether another command may be read now.
  bool MayRead() const;
  // The counts now; `reading` and `ended` are the stream's to fill.
  CommandCounts Counts() const;

 private:
  size_t HeldBytes() const { return unsent_bytes_ + running_ * expected_; }
  bool BytesBelowBound() const { return HeldBytes() < max_unsent_bytes_; }
  void NotePeak();

  const size_t max_in_flight_;
  const size_t max_running_;
  const size_t max_unsent_bytes_;
  std::deque<Request> waiting_;
  uint64_t read_ = 0;
  size_t in_flight_ = 0;
  size_t running_ = 0;
  size_t unsent_bytes_ = 0;
  size_t expected_ = 0;
  size_t peak_held_ = 0;
};

}  // namespace gateway::master
