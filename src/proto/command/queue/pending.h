#pragma once

// The pending-request table: pairs each response a device sends with the
// caller that waits for it, keyed by (connection, sequence number).
//
// The writer registers a response queue (capacity 0: a hand-over) just before
// the request's first byte is queued for the wire; the receive loop looks
// every response up and hands it over; the waiter removes the entry first and
// closes its queue after, on every way out (reply, device error, time-out),
// and the writer removes it when the write fails. A late reply therefore
// finds no key, and a hand-over racing a time-out fails instead of writing
// into a closed queue.
//
// Lock order: this table's lock comes last; no other lock is taken under it.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "proto/packet/packet.h"
#include "proto/socket/connection/conn_ptr.h"
#include "util/log/coalesce.h"
#include "util/queue/queue.h"

namespace proto::command::queue {

using ResponseQueue = util::queue::Queue<::proto::packet::SimplePacket>;
using ResponseQueuePtr = std::shared_ptr<ResponseQueue>;

class PendingTable {
 public:
  PendingTable();

  // "Duplicate cmd" when the pair is registered; the first entry stays.
  absl::Status Add(const socket::connection::ConnPtr& conn, uint16_t seq_no, ResponseQueuePtr queue);
  // "No such command" when absent, logged at error level and coalesced per
  // connection (a device can send any number of answers nobody waits for):
  // the first at once, then at most one line a second naming the latest with
  // the count since the last in the field "lost" (util/log/coalesce.h).
  absl::StatusOr<ResponseQueuePtr> Get(const socket::connection::ConnPtr& conn, uint16_t seq_no);
  void Delete(const socket::connection::ConnPtr& conn, uint16_t seq_no);
  size_t Size();

 private:
  static uint64_t Key(const socket::connection::ConnPtr& conn, uint16_t seq_no);
  // Split by key so that thousands of connections do not meet on one lock.
  static constexpr size_t kShards = 16;
  struct Shard {
    absl::Mutex mu;
    std::unordered_map<uint64_t, ResponseQueuePtr> map ABSL_GUARDED_BY(mu);
  };
  Shard& ShardOf(uint64_t key) { return shards_[(key >> 16) % kShards]; }
  Shard shards_[kShards];
  // The connection and sequence number of a miss.
  struct Miss {
    socket::connection::ConnLogRef conn;
    uint64_t conn_id = 0;
    uint16_t seq_no = 0;
  };
  util::log::CoalescedWarningPerKey<Miss> misses_;
};

// The process-wide table.
PendingTable& GetPendingTable();

}  // namespace proto::command::queue
