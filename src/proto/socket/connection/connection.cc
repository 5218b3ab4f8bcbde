#include "proto/socket/connection/connection.h"

#include <sys/socket.h>

#include <utility>

#include "absl/strings/str_cat.h"
#include "asio/bind_executor.hpp"
#include "asio/post.hpp"
#include "proto/socket/tls/tls_session.h"
#include "util/err/error.h"
#include "util/mem/calls.h"

namespace proto::socket::connection {
namespace {

std::atomic<uint64_t> next_id{1};

std::string EndpointText(const asio::ip::tcp::endpoint& ep) {
  if (ep.address().is_v6()) {
    return absl::StrCat("[", ep.address().to_string(), "]:", ep.port());
  }
  return absl::StrCat(ep.address().to_string(), ":", ep.port());
}

// Larger input or output buffers are given back once they are empty, so that
// an idle connection holds no big allocation after a large transfer.
constexpr size_t kKeepCapacity = 64 * 1024;

// Every connection keeps a read pending on a buffer of this size, enough for
// the usual packet; a read that fills it is followed by reads of the rest.
constexpr size_t kReadChunk = 1024;
// At most this much is taken from the socket per completed read.
constexpr size_t kMaxDrain = 256 * 1024;
// Plaintext encrypted per step of a TLS write (two full records).
constexpr size_t kTlsChunk = 32 * 1024;
// Bytes written in one run of the strand before the rest waits its turn.
constexpr size_t kPumpBudget = 1024 * 1024;
// The bytes a WireSource makes at a time on plain TCP.
constexpr size_t kSourcePiece = 256 * 1024;

// Removes the front write and returns its callback (for a write that fails).
template <typename Queue>
DoneCallback TakeFront(Queue& queued) {
  DoneCallback done = std::move(queued.front().done);
  queued.pop_front();
  return done;
}

void Trim(Bytes& b) {
  if (b.empty() && b.capacity() > kKeepCapacity) {
    Bytes().swap(b);
  }
}

}  // namespace

absl::StatusOr<ConnPtr> Connection::Create(asio::ip::tcp::socket socket,
                                           std::shared_ptr<const crypto::server::TlsConfig> tls,
                                           int64_t io_timeout_ms) {
  std::error_code ec;
  socket.non_blocking(true, ec);
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  ConnPtr conn(new Connection(std::move(socket), std::move(tls), io_timeout_ms));
  if (conn->tls_config_ != nullptr) {
    absl::Status status;
    conn->tls_ = tls::TlsSession::Create(*conn->tls_config_, &status);
    if (conn->tls_ == nullptr) {
      return status;
    }
    conn->tls_state_ = TlsState::kIdle;
  }
  return conn;
}

Connection::Connection(asio::ip::tcp::socket socket, std::shared_ptr<const crypto::server::TlsConfig> tls,
                       int64_t io_timeout_ms)
    : id_(next_id.fetch_add(1)),
      socket_(std::move(socket)),
      strand_(asio::make_strand(socket_.get_executor())),
      tls_config_(std::move(tls)),
      io_timeout_ms_(io_timeout_ms),
      tls_timer_(strand_),
      read_timer_(strand_),
      write_timer_(strand_),
      deadline_timer_(strand_) {
  util::mem::NoteDeviceWork();
  std::error_code ec;
  auto ep = socket_.remote_endpoint(ec);
  if (!ec) {
    remote_ = EndpointText(ep);
  }
}

// The idle trimmer hands the memory of ended connections back once the
// device side is quiet (util/mem/calls.h).
Connection::~Connection() { util::mem::NoteConnectionEnded(); }

void Connection::Post(std::function<void()> fn) { asio::post(strand_, std::move(fn)); }

absl::Status Connection::IoError(const std::error_code& ec) const {
  if (ec == asio::error::eof) {
    return util::err::Error("EOF");
  }
  if (IsClosed() || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
    return util::err::Error(kClosedText);
  }
  return util::err::Error(ec.message());
}

// ---- closing ----

void Connection::Close(std::string_view reason) {
  if (closed_.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  // Shut down before anything else: a peer that stopped reading can hold no
  // write, and the receive loop's read ends, whatever the strand is doing.
  // Only the first closer gets here, before the strand closes the descriptor.
  ::shutdown(socket_.native_handle(), SHUT_RDWR);
  std::string why(reason);
  auto self = shared_from_this();
  Post([self, why = std::move(why)] {
    self->close_reason_ = why;
    self->DoClose();
  });
}

void Connection::DoClose() {
  Log().Debugf("Close the connection: %s", close_reason_);
  std::error_code ec;
  socket_.close(ec);
  tls_timer_.cancel();
  read_timer_.cancel();
  write_timer_.cancel();
  // Deadlines stay: waiters on a closed connection end with their time-out.
  absl::Status closed = util::err::Error(kClosedText);
  if (fill_done_) {
    FinishFill(closed);
  }
  auto waiters = std::move(tls_waiters_);
  for (auto& w : waiters) {
    w(closed);
  }
  auto queued = std::move(queued_);
  if (writing_ && (tls_fed_ > 0 || tls_run_ > 0) && !queued.empty()) {
    // Its first parts are on the write in flight, which reports its end.
    queued_.push_back(std::move(queued.front()));
    queued.pop_front();
  } else {
    tls_run_ = tls_fed_ = 0;
  }
  for (auto& item : queued) {
    item.done(closed);
  }
}

// ---- writing ----

void Connection::Write(Bytes data, DoneCallback done, int64_t timeout_ms) {
  if (IsClosed()) {
    Post([done = std::move(done)] { done(util::err::Error(kClosedText)); });
    return;
  }
  queued_.push_back(WriteItem{std::move(data), {}, nullptr, std::move(done), timeout_ms});
  PumpWrites();
}

void Connection::Write(std::vector<Run> runs, DoneCallback done, int64_t timeout_ms) {
  if (IsClosed()) {
    Post([done = std::move(done)] { done(util::err::Error(kClosedText)); });
    return;
  }
  queued_.push_back(WriteItem{{}, std::move(runs), nullptr, std::move(done), timeout_ms});
  PumpWrites();
}

void Connection::Write(std::unique_ptr<WireSource> source, DoneCallback done, int64_t timeout_ms) {
  if (IsClosed()) {
    Post([done = std::move(done)] { done(util::err::Error(kClosedText)); });
    return;
  }
  queued_.push_back(WriteItem{{}, {}, std::move(source), std::move(done), timeout_ms});
  PumpWrites();
}

void Connection::PumpWrites() {
  // Completions run inline below and may queue more writes; the outer call
  // takes them up, so nothing recurses.
  if (pumping_) {
    return;
  }
  pumping_ = true;
  size_t pumped = 0;
  while (!writing_ && !IsClosed()) {
    if (tls_ != nullptr) {
      if (tls_state_ != TlsState::kDone) {
        if (!queued_.empty()) {
          StartTlsHandshake();  // only the first call starts it
        }
        tls_->Drain(&wire_);
      } else {
        EncryptQueued();
        tls_->Drain(&wire_);
      }
    } else if (!queued_.empty()) {
      FrameQueued();
      if (IsClosed()) {
        break;
      }
    }
    if (wire_.empty() && wire_done_.empty()) {
      break;
    }
    pumped += wire_.size() - wire_sent_;
    if (!WriteNow()) {
      StartWrite();  // the socket is full: wait for it
      break;
    }
    OnWritten({});
    if (pumped >= kPumpBudget && !queued_.empty()) {
      // A large transfer to a fast reader: let the other connections of
      // this thread run before the next part.
      Post([self = shared_from_this()] { self->PumpWrites(); });
      break;
    }
  }
  pumping_ = false;
}

// Moves queued writes to wire_ (plain TCP): bytes and runs whole, a source
// one piece at a time; the rest of a source waits until that piece is on the
// wire, so that a connection holds one piece of it, not all of it.
void Connection::FrameQueued() {
  if (queued_.size() == 1 && wire_.empty() && queued_.front().runs.empty() && queued_.front().source == nullptr) {
    TakeWriteTimeout(queued_.front());
    wire_ = std::move(queued_.front().data);
    wire_done_.push_back(std::move(queued_.front().done));
    queued_.pop_front();
    return;
  }
  while (!queued_.empty()) {
    WriteItem& item = queued_.front();
    TakeWriteTimeout(item);
    if (item.source != nullptr) {
      if (tls_fed_ > 0 && !wire_.empty()) {
        return;  // the source's last piece is not written yet
      }
      const size_t before = wire_.size();
      if (absl::Status s = item.source->Next(wire_, kSourcePiece); !s.ok()) {
        tls_fed_ = 0;
        TakeFront(queued_)(s);
        return Close("write failed");
      }
      tls_fed_ += wire_.size() - before;
      if (!item.source->Done()) {
        return;
      }
      tls_fed_ = 0;
    } else {
      wire_.insert(wire_.end(), item.data.begin(), item.data.end());
      for (const Run& run : item.runs) {
        wire_.insert(wire_.end(), run.bytes.begin(), run.bytes.end());
      }
    }
    wire_done_.push_back(std::move(item.done));
    queued_.pop_front();
  }
}

// Encrypts queued plaintext, at most kTlsChunk per call, so that a large
// write (a firmware image) goes out part by part as the socket takes it
// instead of being encrypted whole, in one run of the strand, into one
// buffer of its own size. A write completes once its last part is queued
// for the wire.
void Connection::EncryptQueued() {
  size_t budget = kTlsChunk;
  while (!queued_.empty() && budget > 0) {
    WriteItem& item = queued_.front();
    TakeWriteTimeout(item);
    if (item.source != nullptr) {
      source_piece_.clear();
      absl::Status s = item.source->Next(source_piece_, budget);
      if (s.ok()) {
        s = tls_->Write(source_piece_.data(), source_piece_.size());
      }
      if (!s.ok()) {
        tls_run_ = tls_fed_ = 0;
        TakeFront(queued_)(s);
        return Close("tls write failed");
      }
      tls_fed_ += source_piece_.size();
      budget -= std::min(budget, source_piece_.size());
      if (!item.source->Done()) {
        continue;
      }
      tls_fed_ = 0;
      wire_done_.push_back(std::move(item.done));
      queued_.pop_front();
      continue;
    }
    // The current piece: the item's data, or its run tls_run_.
    std::span<const uint8_t> piece = item.data;
    if (!item.runs.empty()) {
      piece = tls_run_ < item.runs.size() ? item.runs[tls_run_].bytes : std::span<const uint8_t>();
    }
    const size_t n = std::min(budget, piece.size() - tls_fed_);
    absl::Status s = tls_->Write(piece.data() + tls_fed_, n);
    if (!s.ok()) {
      tls_run_ = tls_fed_ = 0;
      TakeFront(queued_)(s);
      return Close("tls write failed");
    }
    tls_fed_ += n;
    budget -= n;
    if (tls_fed_ < piece.size()) {
      continue;
    }
    tls_fed_ = 0;
    if (!item.runs.empty() && ++tls_run_ < item.runs.size()) {
      continue;
    }
    tls_run_ = 0;
    wire_done_.push_back(std::move(item.done));
    queued_.pop_front();
  }
}

// Writes as much of wire_ as the socket takes without waiting; true when
// all of it went (the common case: no completion to wait for).
bool Connection::WriteNow() {
  while (wire_sent_ < wire_.size()) {
    std::error_code ec;
    size_t n = socket_.write_some(asio::buffer(wire_.data() + wire_sent_, wire_.size() - wire_sent_), ec);
    if (ec) {
      // would_block: the rest goes asynchronously; other errors surface there.
      return false;
    }
    wire_sent_ += n;
  }
  return true;
}

void Connection::StartWrite() {
  writing_ = true;
  write_progress_ = Clock::now();
  if (const int64_t timeout = WriteTimeoutMs(); timeout > 0) {
    const Clock::time_point due = write_progress_ + std::chrono::milliseconds(timeout);
    if (!write_timer_at_ || due < *write_timer_at_) {
      ArmWriteTimer(due);
    }
  }
  WriteSome();
}

// One write of what the socket takes; each completion that took bytes moves
// the deadline on, so that a slow reader is never cut off while it reads.
void Connection::WriteSome() {
  socket_.async_write_some(
      asio::buffer(wire_.data() + wire_sent_, wire_.size() - wire_sent_),
      asio::bind_executor(strand_, [self = shared_from_this()](const std::error_code& ec, size_t n) {
        if (!ec) {
          self->wire_sent_ += n;
          if (n > 0) {
            self->write_progress_ = Clock::now();
          }
          if (self->wire_sent_ < self->wire_.size()) {
            return self->WriteSome();
          }
        }
        self->writing_ = false;
        self->OnWritten(ec);
        self->PumpWrites();
      }));
}

int64_t Connection::WriteTimeoutMs() const { return wire_timeout_ms_ > 0 ? wire_timeout_ms_ : io_timeout_ms_; }

// The timer is moved only to an earlier deadline: a write that ends leaves
// it running, and when it fires it looks at the write then in flight, if
// any, and at when its peer last took bytes.
void Connection::ArmWriteTimer(Clock::time_point at) {
  write_timer_at_ = at;
  const uint64_t arm = ++write_timer_arms_;
  write_timer_.expires_at(at);
  write_timer_.async_wait([self = shared_from_this(), arm](const std::error_code& ec) {
    if (arm != self->write_timer_arms_) {
      return;  // moved to an earlier deadline
    }
    self->write_timer_at_.reset();
    if (!ec) {
      self->OnWriteTimer();
    }
  });
}

void Connection::OnWriteTimer() {
  const int64_t timeout = WriteTimeoutMs();
  if (!writing_ || timeout <= 0) {
    return;
  }
  const Clock::time_point due = write_progress_ + std::chrono::milliseconds(timeout);
  if (Clock::now() < due) {
    ArmWriteTimer(due);
    return;
  }
  write_timed_out_ = true;
  Close("write timeout");
}

void Connection::TakeWriteTimeout(const WriteItem& item) {
  wire_timeout_ms_ = std::max(wire_timeout_ms_, item.timeout_ms > 0 ? item.timeout_ms : io_timeout_ms_);
}

void Connection::OnWritten(const std::error_code& ec) {
  absl::Status status = absl::OkStatus();
  if (ec) {
    status = write_timed_out_ ? util::err::Error(kTimeoutText) : IoError(ec);
  }
  wire_.clear();
  wire_sent_ = 0;
  wire_timeout_ms_ = 0;
  Trim(wire_);
  auto done = std::move(wire_done_);
  wire_done_.clear();
  if (!status.ok() && (tls_fed_ > 0 || tls_run_ > 0) && !queued_.empty()) {
    // A TLS write whose first parts were on the failed write fails with it.
    done.push_back(std::move(queued_.front().done));
    queued_.pop_front();
    tls_run_ = tls_fed_ = 0;
  }
  for (auto& d : done) {
    d(status);
  }
  if (!status.ok()) {
    Close("write failed");
  }
}

// ---- deadlines ----

Connection::DeadlineId Connection::ScheduleAt(Clock::time_point when, std::function<void()> fn) {
  DeadlineId id = ++last_deadline_;
  auto it = deadlines_.emplace(when, std::make_pair(id, std::move(fn)));
  deadline_index_.emplace(id, it);
  if (!deadline_armed_ || when < *deadline_armed_) {
    ArmDeadlines();
  }
  return id;
}

void Connection::CancelDeadline(DeadlineId id) {
  auto it = deadline_index_.find(id);
  if (it != deadline_index_.end()) {
    deadlines_.erase(it->second);
    deadline_index_.erase(it);
  }
}

void Connection::ArmDeadlines() {
  if (deadlines_.empty()) {
    deadline_armed_.reset();
    return;
  }
  deadline_armed_ = deadlines_.begin()->first;
  deadline_timer_.expires_at(*deadline_armed_);
  deadline_timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (ec) {
      return;  // moved to an earlier deadline, or closed
    }
    self->deadline_armed_.reset();
    const auto now = Clock::now();
    while (!self->deadlines_.empty() && self->deadlines_.begin()->first <= now) {
      auto node = self->deadlines_.extract(self->deadlines_.begin());
      self->deadline_index_.erase(node.mapped().first);
      node.mapped().second();
    }
    if (!self->deadline_armed_) {
      self->ArmDeadlines();
    }
  });
}

// ---- reading ----

void Connection::Fill(std::optional<Clock::time_point> deadline, DoneCallback done) {
  if (IsClosed()) {
    Post([done = std::move(done)] { done(util::err::Error(kClosedText)); });
    return;
  }
  fill_done_ = std::move(done);
  if (!keep_input_) {
    Trim(input_);
  }
  fill_start_ = input_.size();
  read_timed_out_ = false;
  if (deadline) {
    read_timer_.expires_at(*deadline);
    read_timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
      if (!ec && self->fill_done_) {
        self->read_timed_out_ = true;
        self->FinishFill(util::err::Error(kTimeoutText));
      }
    });
  }
  if (tls_ != nullptr && tls_state_ != TlsState::kDone) {
    StartTlsHandshake();
    return;
  }
  ContinueFill();
}

void Connection::ContinueFill() {
  if (!fill_done_) {
    return;
  }
  if (tls_ != nullptr) {
    if (tls_state_ != TlsState::kDone) {
      return;  // the handshake calls back here when it is done
    }
    bool eof = false;
    absl::Status s = tls_->Read(&input_, &eof);
    if (!s.ok()) {
      FinishFill(s);
      return;
    }
    if (!keep_input_) {
      tls_->ReleaseInput(kKeepCapacity);
    }
    if (tls_->HasOutput()) {
      PumpWrites();
    }
    if (input_.size() == fill_start_ && eof) {
      FinishFill(util::err::Error("EOF"));
      return;
    }
  }
  if (input_.size() > fill_start_) {
    FinishFill(absl::OkStatus());
    return;
  }
  ArmRead();
}

void Connection::DropPartialReply(uint16_t seq_no) {
  if (partial_reply_ == seq_no) {
    // The reader keeps a packet's bytes from its start code until it is
    // whole: what input_ holds now is that packet's beginning.
    dropped_input_ = input_.size();
    partial_reply_.reset();
  }
}

void Connection::FinishFill(absl::Status status) {
  read_timer_.cancel();
  auto done = std::move(fill_done_);
  fill_done_ = nullptr;
  done(std::move(status));
}

void Connection::ArmRead() {
  if (read_armed_ || IsClosed()) {
    return;
  }
  if (read_error_) {
    // A drain read failed after it had taken bytes: report it now.
    read_armed_ = true;
    Post([self = shared_from_this()] {
      const std::error_code ec = self->read_error_;
      self->OnRead(ec, 0);
    });
    return;
  }
  read_armed_ = true;
  if (read_buf_.empty()) {
    read_buf_.resize(kReadChunk);
  }
  // A read rather than a readiness wait: the reactor tries it at once and
  // otherwise queues it without re-registering the socket with epoll, which
  // a wait does every time.
  socket_.async_read_some(asio::buffer(read_buf_),
                          asio::bind_executor(strand_, [self = shared_from_this()](const std::error_code& ec, size_t n) {
                            self->OnRead(ec, n);
                          }));
}

void Connection::OnRead(const std::error_code& ec, size_t n) {
  read_armed_ = false;
  util::mem::NoteDeviceWork();
  const bool handshaking = tls_state_ == TlsState::kRunning;
  if (ec) {
    read_error_.clear();
    absl::Status status = IoError(ec);
    if (handshaking) {
      FailTls(status);
    } else if (fill_done_) {
      FinishFill(status);
    }
    return;
  }
  TakeBytes(read_buf_.data(), n);
  if (n == read_buf_.size()) {
    DrainSocket();
  }
  if (tls_ != nullptr && handshaking) {
    DriveTlsHandshake();
    return;
  }
  // Bytes nobody asked for stay buffered until the next Fill.
  ContinueFill();
}

// The read filled the small buffer: the socket may hold more, taken here
// without waiting, a bounded amount per read so that one busy peer cannot
// hold the strand.
void Connection::DrainSocket() {
  thread_local uint8_t buffer[64 * 1024];
  size_t taken = 0;
  while (taken < kMaxDrain) {
    std::error_code ec;
    size_t n = socket_.read_some(asio::buffer(buffer), ec);
    if (ec) {
      if (ec != asio::error::would_block && ec != asio::error::try_again) {
        read_error_ = ec;  // after the bytes already taken
      }
      return;
    }
    TakeBytes(buffer, n);
    taken += n;
    if (n < sizeof(buffer)) {
      return;
    }
  }
}

void Connection::TakeBytes(const uint8_t* data, size_t n) {
  if (tls_ != nullptr) {
    tls_->Feed(data, n);
  } else {
    input_.insert(input_.end(), data, data + n);
  }
}

// ---- TLS handshake ----

void Connection::TlsHandshake(DoneCallback done) {
  if (tls_ == nullptr || tls_state_ == TlsState::kDone) {
    Post([done = std::move(done)] { done(absl::OkStatus()); });
    return;
  }
  if (IsClosed() || tls_state_ == TlsState::kFailed) {
    Post([done = std::move(done)] { done(util::err::Error(kClosedText)); });
    return;
  }
  tls_waiters_.push_back(std::move(done));
  StartTlsHandshake();
}

void Connection::StartTlsHandshake() {
  if (tls_state_ != TlsState::kIdle || IsClosed()) {
    return;
  }
  tls_state_ = TlsState::kRunning;
  if (io_timeout_ms_ > 0) {
    tls_timer_.expires_after(std::chrono::milliseconds(io_timeout_ms_));
    tls_timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
      if (!ec && self->tls_state_ == TlsState::kRunning) {
        self->FailTls(util::err::Error("tls handshake: " + std::string(kTimeoutText)));
      }
    });
  }
  DriveTlsHandshake();
}

void Connection::DriveTlsHandshake() {
  std::string error;
  auto step = tls_->Handshake(&error);
  if (tls_->HasOutput()) {
    PumpWrites();
  }
  switch (step) {
    case tls::TlsSession::Step::kDone: {
      // Application data queued from now on follows the last handshake
      // flight through the same BIO, so the order on the wire is kept.
      tls_state_ = TlsState::kDone;
      tls_timer_.cancel();
      auto waiters = std::move(tls_waiters_);
      tls_waiters_.clear();
      for (auto& w : waiters) {
        w(absl::OkStatus());
      }
      PumpWrites();
      ContinueFill();
      return;
    }
    case tls::TlsSession::Step::kWantRead:
      ArmRead();
      return;
    case tls::TlsSession::Step::kFailed:
      FailTls(util::err::Error(error));
      return;
  }
}

void Connection::FailTls(absl::Status status) {
  tls_state_ = TlsState::kFailed;
  tls_timer_.cancel();
  auto waiters = std::move(tls_waiters_);
  tls_waiters_.clear();
  for (auto& w : waiters) {
    w(status);
  }
  if (fill_done_) {
    FinishFill(status);
  }
  auto queued = std::move(queued_);
  tls_run_ = tls_fed_ = 0;
  for (auto& item : queued) {
    item.done(status);
  }
  Close("tls handshake failed");
}

util::log::Entry ConnLog(const ConnPtr& conn) { return conn->Log(); }

util::log::Entry ConnLogRef::Log() const { return util::log::WithConn(kind, identity); }

ConnLogRef LogRef(const ConnPtr& conn) { return {conn->KindText(), conn.get()}; }

}  // namespace proto::socket::connection
