#pragma once

// Connection: one device socket, plain TCP or TLS, as a session object on the
// device I/O event loop (proto/socket/io). It owns the socket, a strand that
// serialises every operation on it, the input bytes read but not yet parsed,
// the outbound queue (one write in flight, order kept) and, on TLS, an
// OpenSSL session over memory BIOs driven by the strand.
//
// Lifetime: shared. The object lives until its last user (connection table,
// receive loop, a waiting command) lets go, so a closed socket's descriptor
// is never reused under an old receive loop. Close is idempotent.
//
// The byte operations (Fill, Write, TlsHandshake, input()) must be called on
// the connection's strand and call back on it. The send state (handshake
// record, sequence number, cipher) and the identity live in the connection
// table's entry for this connection (connection_handler.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "asio/io_context.hpp"
#include "asio/ip/tcp.hpp"
#include "asio/steady_timer.hpp"
#include "asio/strand.hpp"
#include "proto/crypto/server/tls_config.h"
#include "proto/socket/connection/conn_ptr.h"
#include "util/log/log.h"
#include "util/queue/fifo.h"

namespace proto::socket::tls {
class TlsSession;
}

namespace proto::socket::connection {

using Clock = std::chrono::steady_clock;
using DoneCallback = std::function<void(absl::Status)>;

// The text of a read or write on a socket that has been closed locally.
inline constexpr std::string_view kClosedText = "use of closed network connection";
// The text of a read or write that ran past its deadline.
inline constexpr std::string_view kTimeoutText = "i/o timeout";

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Strand = asio::strand<asio::any_io_executor>;

  // Wraps a connected socket of an io_context. With `tls` set the socket
  // speaks TLS in the role of that configuration (the gateway's is always
  // the server role, also on sockets it dialled); the handshake runs on
  // first use or on TlsHandshake. Without, it is plain TCP. `io_timeout_ms`
  // bounds the TLS handshake and socket writes that name no bound of their
  // own (0: no bound).
  static absl::StatusOr<std::shared_ptr<Connection>> Create(asio::ip::tcp::socket socket,
                                                            std::shared_ptr<const crypto::server::TlsConfig> tls,
                                                            int64_t io_timeout_ms);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  uint64_t id() const { return id_; }
  bool IsTLS() const { return tls_config_ != nullptr; }
  const char* KindText() const { return IsTLS() ? "TLS" : "TCP"; }
  // The peer as "ip:port" ("[ip6]:port"), taken when the connection was made.
  const std::string& RemoteAddress() const { return remote_; }
  // A log entry carrying this connection's field.
  util::log::Entry Log() const { return util::log::WithConn(KindText(), this); }
  Strand& strand() { return strand_; }

  // Any thread. The first call shuts the socket down at once, then closes it
  // on the strand and fails every pending operation; later calls do nothing.
  void Close(std::string_view reason);
  bool IsClosed() const { return closed_.load(std::memory_order_acquire); }

  // ---- strand only ----

  // The bytes read and not yet consumed; the packet reader erases what it
  // has parsed.
  Bytes& input() { return input_; }
  // By default the input's buffers (and TLS's) are freed when all is parsed
  // and they have grown past a small size, so that thousands of connections
  // do not each keep room for their largest burst. A peer that receives
  // large packets all the time (a simulated device taking uploads) keeps
  // them instead, and does not pay for fresh memory on every packet.
  // Call before the first read.
  void KeepInputBuffers() { keep_input_ = true; }
  // A reply cut short. The packet reader names the response whose header it
  // has read and whose payload is still incomplete (nullopt once none is);
  // a waiter that gives up on response `seq_no` drops it: when the reader is
  // in the middle of that response, the bytes held of it are thrown away at
  // its next step and it looks for a new start code, so that a device that
  // stopped inside a packet does not have its next answers read as the rest
  // of it.
  void SetPartialReply(std::optional<uint16_t> seq_no) { partial_reply_ = seq_no; }
  void DropPartialReply(uint16_t seq_no);
  // The count of input bytes to throw away before the next parse (0: none);
  // the reader takes it once.
  size_t TakeDroppedInput() { return std::exchange(dropped_input_, 0); }
  // Reads at least one more byte into input(). `done` gets OK, the socket's
  // error ("EOF" when the peer closed), kTimeoutText after `deadline`, or
  // kClosedText after Close. One Fill at a time.
  void Fill(std::optional<Clock::time_point> deadline, DoneCallback done);
  // Queues `data` behind earlier writes; `done` runs once all of it is on
  // the wire or the write failed (a failed or timed-out write closes the
  // connection: the stream would be out of step).
  //
  // `timeout_ms` bounds the write (0: the connection's io_timeout_ms): it
  // times out, with kTimeoutText, only when the peer takes no byte for that
  // long while its bytes wait for the socket; a peer that keeps taking bytes
  // is never cut off, however long the whole write lasts. Bytes of several
  // writes that wait together get the longest of their bounds.
  void Write(Bytes data, DoneCallback done, int64_t timeout_ms = 0);
  // Bytes that another object owns (a shared payload), valid while `owner`
  // is held.
  struct Run {
    std::shared_ptr<const void> owner;
    std::span<const uint8_t> bytes;
  };
  // Write of `runs` one after the other, as Write does. On TLS they are
  // encrypted straight from where they live: a payload of tens of megabytes
  // is never copied into a buffer of its own, whose first touch of every
  // page would hold the thread.
  void Write(std::vector<Run> runs, DoneCallback done, int64_t timeout_ms = 0);
  // Bytes made only as the socket takes them (a large payload that the
  // packet cipher encrypts piece by piece), so that a connection holds one
  // piece of them at a time. Called on the strand.
  class WireSource {
   public:
    virtual ~WireSource() = default;
    // Appends the next bytes to `out`, about `budget` of them (at least one
    // byte while any remain); an error fails the write and closes the
    // connection.
    virtual absl::Status Next(Bytes& out, size_t budget) = 0;
    // True once every byte was appended.
    virtual bool Done() const = 0;
  };
  // Write of the source's bytes, as Write does.
  void Write(std::unique_ptr<WireSource> source, DoneCallback done, int64_t timeout_ms = 0);
  // Completes the TLS handshake (at once on TCP or when already done).
  void TlsHandshake(DoneCallback done);

  // Deadlines on the strand without a timer per waiter: `fn` runs on the
  // strand at `when` unless cancelled first. One timer per connection is
  // moved only when an earlier deadline arrives, so waits that end early
  // (almost all of them) cost no timer operation.
  using DeadlineId = uint64_t;
  DeadlineId ScheduleAt(Clock::time_point when, std::function<void()> fn);
  void CancelDeadline(DeadlineId id);

 private:
  enum class TlsState { kNone, kIdle, kRunning, kDone, kFailed };
  struct WriteItem {
    Bytes data;
    std::vector<Run> runs;  // used instead of `data` when not empty
    std::unique_ptr<WireSource> source;  // used instead of both when set
    DoneCallback done;
    int64_t timeout_ms = 0;  // 0: io_timeout_ms_
  };

  Connection(asio::ip::tcp::socket socket, std::shared_ptr<const crypto::server::TlsConfig> tls,
             int64_t io_timeout_ms);

  void PumpWrites();
  void EncryptQueued();
  void FrameQueued();
  bool WriteNow();
  void StartWrite();
  void WriteSome();
  int64_t WriteTimeoutMs() const;
  void ArmWriteTimer(Clock::time_point at);
  void OnWriteTimer();
  // Notes that the front write's bytes go into wire_.
  void TakeWriteTimeout(const WriteItem& item);
  void ArmDeadlines();
  void OnWritten(const std::error_code& ec);
  void ArmRead();
  void OnRead(const std::error_code& ec, size_t n);
  void DrainSocket();
  void TakeBytes(const uint8_t* data, size_t n);
  void ContinueFill();
  void FinishFill(absl::Status status);
  void StartTlsHandshake();
  void DriveTlsHandshake();
  void FailTls(absl::Status status);
  void DoClose();
  absl::Status IoError(const std::error_code& ec) const;
  void Post(std::function<void()> fn);

  const uint64_t id_;
  asio::ip::tcp::socket socket_;
  Strand strand_;
  const std::shared_ptr<const crypto::server::TlsConfig> tls_config_;
  const int64_t io_timeout_ms_;
  std::string remote_;
  std::atomic<bool> closed_{false};
  std::string close_reason_;

  // Strand-confined state.
  std::unique_ptr<tls::TlsSession> tls_;
  TlsState tls_state_ = TlsState::kNone;
  std::vector<DoneCallback> tls_waiters_;
  asio::steady_timer tls_timer_;

  Bytes input_;
  bool keep_input_ = false;  // see KeepInputBuffers
  std::optional<uint16_t> partial_reply_;  // see SetPartialReply
  size_t dropped_input_ = 0;
  DoneCallback fill_done_;
  size_t fill_start_ = 0;
  bool read_armed_ = false;
  Bytes read_buf_;             // the pending read's buffer
  std::error_code read_error_;  // a drain read's failure, reported by the next read
  bool read_timed_out_ = false;
  asio::steady_timer read_timer_;

  util::queue::Fifo<WriteItem> queued_;
  // Plaintext of queued_.front() already encrypted: whole runs, then bytes
  // of the current one (or of its data).
  size_t tls_run_ = 0;
  size_t tls_fed_ = 0;
  Bytes wire_;
  Bytes source_piece_;  // a WireSource's bytes on their way into TLS
  std::vector<DoneCallback> wire_done_;
  size_t wire_sent_ = 0;
  bool writing_ = false;
  bool pumping_ = false;
  bool write_timed_out_ = false;
  int64_t wire_timeout_ms_ = 0;        // the longest bound of the writes in wire_
  Clock::time_point write_progress_;   // when the peer last took bytes
  std::optional<Clock::time_point> write_timer_at_;  // while the timer runs
  uint64_t write_timer_arms_ = 0;
  asio::steady_timer write_timer_;

  std::multimap<Clock::time_point, std::pair<DeadlineId, std::function<void()>>> deadlines_;
  std::unordered_map<DeadlineId, decltype(deadlines_)::iterator> deadline_index_;
  DeadlineId last_deadline_ = 0;
  std::optional<Clock::time_point> deadline_armed_;
  asio::steady_timer deadline_timer_;
};

}  // namespace proto::socket::connection
