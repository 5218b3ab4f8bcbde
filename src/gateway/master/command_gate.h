#pragma once

// The accounting of one session's command stream: which commands run, and
// whether the stream is read, so that neither the requests held nor the
// answers the master has not read yet grow without bound, and a command
// whose answer is small never waits behind slow ones. These are the link's
// rules; the session (session.h) and the dispatch table (dispatch.h) only
// apply them.
//
// A command counts as in flight from its read until its answer has been
// written or dropped. It waits, as its request, until it may start; it runs;
// its answer is queued and written. Reading stops at `max_in_flight`
// commands in flight, so gRPC's flow control holds the master back; every
// command read may run at once, so the in-flight bound is also the running
// one.
//
// Requests. What the requests held take in memory is counted by the buffers
// that hold them (util/mem/ledger.h), each for as long as it lives: the
// request as read (what its parsed envelope takes), until its command
// unpacks it; the unpacked request (what protobuf reports it takes), while
// its command holds it; a large bytes field taken out of it (a firmware
// image), until the device payload made of it has been written to every
// device it goes to (a device that stops reading keeps it until its write's
// deadline); and any device payload its command makes (proto/packet/
// shared_bytes.h), until written. So a firmware upgrade counts while its
// image crosses to the device, not while the device takes to answer. The
// next command is read only while the requests held leave room for one more
// of the largest size the stream carries (`max_request_size`), counted
// kReadCopies times, within `max_request_bytes` (never less than that room):
// reading a request takes as much for a moment (the bytes gRPC received, and
// the request parsed from them). So what the requests take stays within that
// bound, and a request alone is always read; as their buffers are freed the
// stream reads on (session.cc).
//
// Answers. An answer's size is known only once its command has run, while
// its memory is taken as it runs. So the answers held are counted as the
// bytes queued or being written plus, for each command running, the answer
// its method is expected to give. Expectations are kept per method (a Lock
// is never expected to answer like a GetLog), each the larger of:
// - the method's typical answer, an average that moves 1/kAverageSteps of
//   the way to each answer's size. It starts at nothing for a method whose
//   answer type can hold no list and no bytes (and that is not a Multi call,
//   whose failures list devices), and at `max_unsent_bytes` / kUnknownWave
//   for any other, so that a burst of a method not seen yet starts
//   kUnknownWave at a time, and one answer unlike the others moves it little;
// - the method's largest answer lately, worn off with time: it counts in
//   full when it comes and halves every `expectation_half_life`, so that a
//   large answer written no longer holds its method back after a few
//   seconds.
// A command whose method expects a small answer (at most max_unsent_bytes /
// max_in_flight: all in flight together take no more than the byte bound)
// starts as soon as it is read. Any other starts, in the order read, once
// its expected answer fits beside those held within `max_unsent_bytes`, or
// when no such command runs and fewer answer bytes than that bound are
// queued; small ones pass a large one that waits. The stream is not read
// while the answers queued are at that bound (the master is not reading).
// The answers held then stay within twice the byte bound plus one answer
// (small ones beside the bound), but for commands that start on an
// expectation their answers prove wrong:
// - the first wave of a method not seen yet (kUnknownWave commands expected
//   at max_unsent_bytes / kUnknownWave each) holds what its answers take;
//   while it runs, any other command expecting more than a small answer
//   waits behind it, also one of another method, until answers come;
// - a method whose answers have been small starts at once however large its
//   next answers turn out: a master that polls a log while it is empty and
//   then sends a burst of log reads has every one of them run (up to
//   `max_in_flight`), each holding its answer until the master reads.
//
// Not thread-safe: the stream calls it under its own lock. Times are the
// caller's, so that tests can play them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "gateway/config/max_recv_size.h"
#include "util/mem/ledger.h"

namespace ruvo::master {
class CommandRequest;
}  // namespace ruvo::master

namespace gateway::master {

// How many times its size reading the largest request takes for a moment
// (see above).
inline constexpr size_t kReadCopies = 2;
// A burst of a method whose answers may be large, not seen yet, starts this
// many at a time.
inline constexpr size_t kUnknownWave = 32;
// A method's typical answer moves 1/kAverageSteps of the way to each
// answer's size.
inline constexpr double kAverageSteps = 8;

// The bounds of one session's command stream; 0 counts as 1 for each.
struct CommandLimits {
  // Commands read whose answer has not been written yet (waiting, running or
  // answered): the session's command runners.
  size_t max_in_flight = 1024;
  // Bytes of answers queued or being written, with those expected from the
  // commands running.
  size_t max_unsent_bytes = 32u << 20;
  // Bytes the requests held take, as their buffers count them; raised to
  // kReadCopies * max_request_size when smaller.
  size_t max_request_bytes = 256u << 20;
  // The largest request the stream can carry (rpc_server.max_recv_size).
  size_t max_request_size = config::kDefaultMaxRecvSize;
  // How fast an expectation above its start wears off with time.
  std::chrono::milliseconds expectation_half_life{1000};
};

// What is known of a command before it runs.
struct CommandKind {
  // The method it calls, below the gate's method count (another counts as
  // the last).
  uint32_t method = 0;
  // The method's answer type holds no list and no bytes.
  bool small_type = false;
};

// The counts of a command stream now (tests, benchmarks).
struct CommandCounts {
  uint64_t read = 0;        // commands read in all
  size_t in_flight = 0;     // read and not yet answered on the stream
  size_t waiting = 0;       // read and not started
  size_t running = 0;       // started and not finished
  size_t unsent_bytes = 0;  // of answers queued or being written
  size_t held_bytes = 0;    // unsent_bytes and the answers expected from the commands running
  size_t peak_held_bytes = 0;     // the most held_bytes has been in the session
  size_t request_bytes = 0;       // the requests held take, as their buffers count them
  size_t peak_request_bytes = 0;  // the most request_bytes has been in the session
  bool reading = false;     // a read is outstanding
  bool ended = false;       // the stream has ended for the session
};

class CommandGate {
 public:
  using Clock = std::chrono::steady_clock;
  using Request = std::shared_ptr<ruvo::master::CommandRequest>;

  // A command let through: its request with the charge of what it takes as
  // read, and what Finished needs of it once the request is gone.
  struct Command {
    Request request;
    util::mem::Charge charge;
    uint32_t method = 0;
    uint64_t order = 0;  // of its read
  };

  // `methods`: how many methods CommandKind may name; `requests`: the ledger
  // that counts the requests held.
  CommandGate(const CommandLimits& limits, size_t methods, const util::mem::Ledger& requests);

  // A command has been read, `charge` counting what its request takes: it
  // waits to start.
  void Read(Request request, CommandKind kind, util::mem::Charge charge, Clock::time_point now);
  // Moves into `out` the next waiting command that may start now (counted
  // as running from then); false when none may.
  bool Start(Clock::time_point now, Command* out);
  // A running command has finished with an answer of `answer_bytes`, queued
  // for writing when `queued`, else dropped (no longer in flight).
  void Finished(const Command& command, size_t answer_bytes, bool queued, Clock::time_point now);
  // A queued answer of `bytes` has been written, or dropped.
  void Written(size_t bytes);
  // Moves every waiting command into `dropped` (the stream has ended), to be
  // destroyed without the caller's lock: their charges call back.
  void DropWaiting(std::vector<Command>& dropped);

  // Whether another command may be read now.
  bool MayRead() const;
  // The counts now; `reading` and `ended` are the stream's to fill.
  CommandCounts Counts(Clock::time_point now) const;
  // What a command of `method` is expected to answer now.
  size_t Expected(uint32_t method, Clock::time_point now) const;

 private:
  struct Method {
    std::deque<Command> waiting;
    size_t running = 0;
    bool known = false;          // a command of it has been read
    double typical = 0;          // bytes
    double peak = 0;             // bytes, at `at`
    Clock::time_point at;
    size_t in_waiting = SIZE_MAX;  // its place in waiting_methods_
    size_t in_running = SIZE_MAX;  // its place in running_methods_
  };

  uint32_t IndexOf(uint32_t method) const {
    return method < methods_.size() ? method : static_cast<uint32_t>(methods_.size() - 1);
  }
  double ExpectedOf(const Method& m, Clock::time_point now) const;
  // What a method's largest answer lately still counts at `now`.
  double PeakAt(const Method& m, Clock::time_point now) const;
  bool Small(double expected) const { return expected <= static_cast<double>(small_bytes_); }
  // Answers queued, and those expected from the commands running; whether a
  // command expecting more than a small answer runs.
  size_t HeldBytes(Clock::time_point now, bool* large_running = nullptr) const;
  static void AddTo(std::vector<uint32_t>& list, size_t Method::*place, std::vector<Method>& methods, uint32_t m);
  static void RemoveFrom(std::vector<uint32_t>& list, size_t Method::*place, std::vector<Method>& methods,
                         uint32_t m);
  void NotePeaks(Clock::time_point now);

  const size_t max_in_flight_;
  const size_t max_unsent_bytes_;
  const size_t read_room_;  // what reading the largest request may take
  const size_t max_request_bytes_;
  const util::mem::Ledger& requests_;
  const double half_life_s_;
  const size_t small_bytes_;    // an answer at most this large is small
  const size_t unknown_bytes_;  // expected of a method whose answer type may be large
  std::vector<Method> methods_;
  std::vector<uint32_t> waiting_methods_;  // methods with commands waiting
  std::vector<uint32_t> running_methods_;  // methods with commands running
  uint64_t read_ = 0;
  size_t in_flight_ = 0;
  size_t waiting_ = 0;
  size_t running_ = 0;
  size_t unsent_bytes_ = 0;
  size_t peak_held_ = 0;
};

}  // namespace gateway::master
