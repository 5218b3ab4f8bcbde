/*
 * Keeps a process-wide map from a (connection, sequence number) pair to the response queue of the
 * request waiting on it, split over 16 mutex-guarded shards. Every call folds the pair into one
 * 64-bit key, and the shard comes from the connection part, so all commands of one connection
 * share a shard and its lock. Misses in Get go to a per-connection coalescer instead of being
 * logged directly.
 */
#include "proto/command/queue/pending.h"

#include "absl/strings/str_cat.h"
#include "proto/socket/connection/connection.h"
#include "util/err/error.h"
#include "util/log/coalesce.h"
#include "util/log/log.h"

namespace proto::command::queue {
namespace {

std::string CmdText(const char* kind, uint64_t conn_id, uint16_t seq_no) {
  return absl::StrCat("{", kind, ":", conn_id, " ", seq_no, "}");
}

std::string CmdText(const socket::connection::ConnPtr& conn, uint16_t seq_no) {
  return CmdText(conn->KindText(), conn->id(), seq_no);
}

}  // namespace

// The coalescer hands back the last miss it saw and how many it counted, and one error line is
// written for them, tagged with that miss's command text.
PendingTable::PendingTable()
    : misses_([](uint64_t, const Miss& last, int64_t count) {
        util::log::WithCount(last.conn.Log().WithField("cmd", CmdText(last.conn.kind, last.conn_id, last.seq_no)), count)
            .Errorf("No such command");
      }) {}

// The connection ID goes above the low 16 bits that hold the sequence number: connection 5,
// sequence 3 gives 0x50003, and ShardOf takes 0x50003 >> 16 = 5, so 5 % 16 picks shard 5.
uint64_t PendingTable::Key(const socket::connection::ConnPtr& conn, uint16_t seq_no) {
  return (conn->id() << 16) | seq_no;
}

// Built on the first call and never deleted, so the same table stays reachable for the rest of the
// process.
PendingTable& GetPendingTable() {
  static auto* table = new PendingTable();
  return *table;
}

absl::Status PendingTable::Add(const socket::connection::ConnPtr& conn, uint16_t seq_no, ResponseQueuePtr queue) {
  uint64_t key = Key(conn, seq_no);
  Shard& shard = ShardOf(key);
  {
    absl::MutexLock lock(&shard.mu);
    // emplace leaves an existing entry untouched, so on a duplicate the first queue stays
    // registered and this one is dropped.
    if (shard.map.emplace(key, std::move(queue)).second) {
      if (util::log::Enabled(util::log::kTrace)) {
        conn->Log().WithField("cmd", CmdText(conn, seq_no)).Tracef("Add command");
      }
      return absl::OkStatus();
    }
  }
  // The lock's scope has ended here, so the duplicate's error is logged without holding the shard
  // lock.
  absl::Status s = util::err::Error("Duplicate cmd");
  conn->Log().WithField("cmd", CmdText(conn, seq_no)).Errorf("%s", util::fmt::V(s));
  return s;
}

absl::StatusOr<ResponseQueuePtr> PendingTable::Get(const socket::connection::ConnPtr& conn, uint16_t seq_no) {
  uint64_t key = Key(conn, seq_no);
  Shard& shard = ShardOf(key);
  ResponseQueuePtr found;
  {
    absl::ReaderMutexLock lock(&shard.mu);
    auto it = shard.map.find(key);
    if (it != shard.map.end()) {
      // Copying the shared pointer keeps the queue alive after the lock is released, even if
      // Delete erases the entry right after.
      found = it->second;
    }
  }
  if (found != nullptr) {
    return found;
  }
  // Keyed by connection ID, so misses from one connection are counted together.
  misses_.Note(conn->id(), {socket::connection::LogRef(conn), conn->id(), seq_no});
  return util::err::Error("No such command");
}

void PendingTable::Delete(const socket::connection::ConnPtr& conn, uint16_t seq_no) {
  uint64_t key = Key(conn, seq_no);
  if (util::log::Enabled(util::log::kTrace)) {
    conn->Log().WithField("cmd", CmdText(conn, seq_no)).Tracef("Delete command");
  }
  Shard& shard = ShardOf(key);
  absl::MutexLock lock(&shard.mu);
  // Erasing an absent key does nothing, so the waiter and the writer may both remove the same
  // entry.
  shard.map.erase(key);
}

size_t PendingTable::Size() {
  // Each shard is locked in turn, so the total can mix counts taken at different moments.
  size_t n = 0;
  for (auto& shard : shards_) {
    absl::ReaderMutexLock lock(&shard.mu);
    n += shard.map.size();
  }
  return n;
}

}  // namespace proto::command::queue
