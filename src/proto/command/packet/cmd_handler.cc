#include "proto/command/packet/cmd_handler.h"

#include <memory>

#include "absl/strings/str_format.h"
#include "asio/dispatch.hpp"
#include "asio/steady_timer.hpp"
#include "proto/err/packet_error.h"
#include "proto/socket/connection/connection.h"
#include "proto/socket/io/await.h"
#include "util/cancel/call_token.h"
#include "util/err/error.h"
#include "util/log/coalesce.h"
#include "util/log/log.h"

namespace proto::command::packet {
namespace {

using util::err::Wrap;

absl::Status CheckJoinedSize(uint64_t joined, uint64_t more) {
  if (joined + more > kMaxJoinedReplySize) {
    return util::err::Error(absl::StrFormat("joined reply size %d exceeds the limit of %d bytes", joined + more,
                                            kMaxJoinedReplySize));
  }
  return absl::OkStatus();
}

// Waits on a response queue for one packet or a run of fragments, with a
// deadline that restarts with every fragment. Everything runs on the
// connection's strand: the receive loop hands packets over there, and the
// deadline fires there, so a hand-over and a time-out never overlap. The
// wait also ends, at once, when the caller of the call it serves has gone
// (the cancellation token current where the wait was made, if any); the
// result goes to `done` with that token current again, so that a step the
// callback starts belongs to the same call.
class ResponseWaiter : public std::enable_shared_from_this<ResponseWaiter> {
 public:
  ResponseWaiter(ConnPtr conn, queue::ResponseQueuePtr queue, int64_t timeout_ms, bool multi)
      : conn_(std::move(conn)),
        queue_(std::move(queue)),
        timeout_ms_(timeout_ms),
        multi_(multi),
        call_(util::cancel::Current()) {}

  void StartOne(ReceivedCallback done) {
    one_done_ = std::move(done);
    Start();
  }
  void StartMulti(std::function<void(DataResult)> done) {
    multi_done_ = std::move(done);
    Start();
  }

 private:
  void Start() {
    asio::dispatch(conn_->strand(), [self = shared_from_this()] {
      if (self->call_ != nullptr) {
        self->wake_ = self->call_->OnCancel([self] {
          asio::post(self->conn_->strand(), [self] { self->OnCallerGone(); });
        });
      }
      self->Wait();
    });
  }

  void Wait() {
    const uint64_t wait = ++waits_;
    if (timeout_ms_ > 0) {
      deadline_ = conn_->ScheduleAt(socket::connection::Clock::now() + std::chrono::milliseconds(timeout_ms_),
                                    [self = shared_from_this()] { self->OnTimeout(); });
    }
    const auto token = queue_->AsyncReceive([self = shared_from_this()](std::optional<SimplePacket> p) {
      self->OnPacket(std::move(p));
    });
    // Fragments that were already read complete the receive inside the call,
    // and each starts the wait for the next one from there: only the
    // innermost wait's token names the receive that is still parked.
    if (wait == waits_) {
      token_ = token;
    }
  }

  void OnTimeout() {
    if (finished_) {
      return;
    }
    // Withdrawn or not, the wait ends here: a hand-over runs on this strand
    // too, so none can be under way, and a packet that came after this
    // point would find the wait finished.
    queue_->CancelReceive(token_);
    const char* text = multi_ ? "Timeout for receiving async packets" : "Timeout for receiving an async packet";
    absl::Status s = util::err::Error(text);
    util::log::WithField("timeout", timeout_ms_).Errorf("%s", util::fmt::V(s));
    Finish(s, std::nullopt);
  }

  void OnCallerGone() {
    if (finished_) {
      return;
    }
    queue_->CancelReceive(token_);
    conn_->CancelDeadline(deadline_);
    conn_->Log().Debugf("Stop waiting for a reply: the caller has gone");
    Finish(util::cancel::CallerGoneError(), std::nullopt);
  }

  void OnPacket(std::optional<SimplePacket> p) {
    if (finished_) {
      return;
    }
    conn_->CancelDeadline(deadline_);
    if (!p) {  // only the waiter closes its queue; treat like a time-out
      return Finish(util::err::Error("Timeout for receiving an async packet"), std::nullopt);
    }
    absl::Status result = err::GetPacketError(p->Header);
    if (!multi_) {
      if (!result.ok()) {
        result = Wrap(result, "Async packet error");
        conn_->Log().Infof("%s", util::fmt::V(result));
      }
      return Finish(result, std::move(p));
    }
    if (!result.ok()) {
      result = Wrap(result, absl::StrFormat("Async packet error: %d packets", fragments_.packets()));
      conn_->Log().Errorf("%s", util::fmt::V(result));
      return Finish(result, std::nullopt);
    }
    if (util::log::Enabled(util::log::kTrace)) {
      conn_->Log().Tracef("Receive async packet: %s", util::fmt::V(p->Header));
    }
    const bool more = p->Header.HasMorePacket();
    if (absl::Status joined = fragments_.Add(std::move(*p)); !joined.ok()) {
      conn_->Log().Errorf("%s", util::fmt::V(joined));
      return Finish(joined, std::nullopt);
    }
    if (more) {
      return Wait();
    }
    Finish(absl::OkStatus(), std::nullopt);
  }

  void Finish(absl::Status status, std::optional<SimplePacket> packet) {
    finished_ = true;
    if (call_ != nullptr) {
      call_->Remove(wake_);
    }
    util::cancel::ScopedToken call(call_);
    if (one_done_) {
      auto done = std::move(one_done_);
      done(Received{std::move(packet), std::move(status)});
      return;
    }
    auto done = std::move(multi_done_);
    if (!status.ok()) {
      done(status);
    } else {
      done(fragments_.Take());
    }
  }

  ConnPtr conn_;
  queue::ResponseQueuePtr queue_;
  const int64_t timeout_ms_;
  const bool multi_;
  socket::connection::Connection::DeadlineId deadline_ = 0;
  util::queue::Queue<SimplePacket>::Token token_ = 0;
  uint64_t waits_ = 0;  // Wait calls so far
  bool finished_ = false;
  const util::cancel::TokenPtr call_;
  uint64_t wake_ = 0;  // call_'s wake-up of this wait
  ReceivedCallback one_done_;
  std::function<void(DataResult)> multi_done_;
  FragmentJoiner fragments_;
};

}  // namespace

absl::Status FragmentJoiner::Add(SimplePacket packet) {
  const size_t n = packet.Payload().size();
  if (absl::Status s = CheckJoinedSize(size_, n); !s.ok()) {
    return s;
  }
  size_ += n;
  packets_.push_back(std::move(packet));
  return absl::OkStatus();
}

DataResponse FragmentJoiner::Take() {
  DataResponse response;
  response.data.reserve(size_);
  for (SimplePacket& p : packets_) {
    auto bytes = p.Payload();
    response.data.insert(response.data.end(), bytes.begin(), bytes.end());
    p.DummyPayload = {};
  }
  response.packets = std::move(packets_);
  packets_.clear();
  size_ = 0;
  return response;
}

absl::Status AppendResponse(DataResponse& response, DataResponse rest) {
  if (absl::Status s = CheckJoinedSize(response.data.size(), rest.data.size()); !s.ok()) {
    return s;
  }
  for (SimplePacket& p : rest.packets) {
    response.packets.push_back(std::move(p));
  }
  response.data.insert(response.data.end(), rest.data.begin(), rest.data.end());
  return absl::OkStatus();
}

DefaultCmdPacketHandler& GetCmdPacketHandler() {
  static auto* handler = new DefaultCmdPacketHandler(socket::tcp::GetTCPHandler(), queue::GetPendingTable());
  return *handler;
}

DefaultAsyncCmdHandler& GetAsyncCmdHandler() {
  static auto* handler = new DefaultAsyncCmdHandler(GetCmdPacketHandler());
  return *handler;
}

DefaultSyncCmdHandler& GetSyncCmdHandler() {
  static auto* handler = new DefaultSyncCmdHandler(GetCmdPacketHandler());
  return *handler;
}

// ---- CmdPacketHandler ----

void DefaultCmdPacketHandler::ReceiveAsyncPacket(const ConnPtr& conn, queue::ResponseQueuePtr queue,
                                                 int64_t timeout_ms, ReceivedCallback done) {
  std::make_shared<ResponseWaiter>(conn, std::move(queue), timeout_ms, false)->StartOne(std::move(done));
}

void DefaultCmdPacketHandler::ReceiveAsyncPacketMulti(const ConnPtr& conn, queue::ResponseQueuePtr queue,
                                                      int64_t timeout_ms, std::function<void(DataResult)> done) {
  std::make_shared<ResponseWaiter>(conn, std::move(queue), timeout_ms, true)->StartMulti(std::move(done));
}

void DefaultCmdPacketHandler::ReceiveSyncPacket(const ConnPtr& conn, int64_t timeout_ms, ReceivedCallback done) {
  tcp_handler_.ReceivePacket(conn, timeout_ms, [conn, done = std::move(done)](absl::StatusOr<SimplePacket> p) {
    if (!p.ok()) {
      done(Received{std::nullopt, p.status()});
      return;
    }
    absl::Status result = err::GetPacketError(p->Header);
    if (!result.ok()) {
      result = Wrap(result, "Sync packet error");
      conn->Log().Infof("%s", util::fmt::V(result));
    }
    done(Received{std::move(*p), result});
  });
}

void DefaultCmdPacketHandler::SendAsyncPacket(const ConnPtr& conn, SimplePacket packet, int64_t write_timeout_ms,
                                              socket::tcp::AsyncSendCallback done) {
  tcp_handler_.SendAsyncPacket(conn, std::move(packet), write_timeout_ms, std::move(done));
}

void DefaultCmdPacketHandler::SendRespPacket(const ConnPtr& conn, SimplePacket packet,
                                             socket::tcp::RespSendCallback done) {
  tcp_handler_.SendRespPacket(conn, std::move(packet), std::move(done));
}

void DefaultCmdPacketHandler::SendSyncPacket(const ConnPtr& conn, SimplePacket packet,
                                             std::function<void(absl::Status)> done) {
  tcp_handler_.SendSyncPacket(conn, std::move(packet),
                             [done = std::move(done)](absl::StatusOr<uint16_t> seq) { done(seq.status()); });
}

// ---- AsyncCmdHandler ----

PacketResult AsyncCmdHandler::Handle(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms) {
  return socket::io::Await<PacketResult>([&](PacketResultCallback done) {
    HandleAsync(conn, std::move(request), timeout_ms, std::move(done));
  });
}

DataResult AsyncCmdHandler::HandleData(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms) {
  return socket::io::Await<DataResult>([&](std::function<void(DataResult)> done) {
    HandleDataAsync(conn, std::move(request), timeout_ms, std::move(done));
  });
}

namespace {
absl::Status LogError(const ConnPtr& conn, absl::Status s) {
  conn->Log().Errorf("%s", util::fmt::V(s));
  return s;
}

// The result of a one-packet wait, as HandleAsync reports it.
PacketResult OnePacketResult(const ConnPtr& conn, Received r) {
  if (r.status.ok()) {
    return std::move(*r.packet);
  }
  if (r.packet) {
    return LogError(conn, Wrap(r.status, absl::StrFormat("Packet error: %d", r.packet->Header.Code)));
  }
  return LogError(conn, Wrap(r.status, "Cannot receive the async packet"));
}

}  // namespace

namespace {

// How a wait for a response ended (see SendThenWait).
enum class Ended { kAnswered, kStopped, kCallerGone };

// Sends `request` as an async packet, its write bounded by the command's
// time-out `timeout_ms`. On failure `done` gets the send error;
// on success `wait(queue, release, done)` waits on the request's response
// queue and must call `release(ended)` on the connection's strand once it
// has what it waits for or has failed: it drops the pending entry and closes
// the queue. A reply that stopped coming (Ended::kStopped) also has the
// reader throw away what it holds of an unfinished packet of this response;
// after a caller that went away (Ended::kCallerGone) the reply may still
// come whole and is dropped whole, and what the reader holds of it is thrown
// away only when the command's time-out has passed.
// A call whose caller has gone sends nothing.
template <typename Done, typename Wait>
void SendThenWait(CmdPacketHandler& ph, const ConnPtr& conn, SimplePacket request, int64_t timeout_ms, Done done,
                  Wait wait) {
  util::cancel::TokenPtr call = util::cancel::Current();
  if (call != nullptr && call->Cancelled()) {
    // Nobody waits for the answer any more: the command is not sent.
    conn->Log().Debugf("Not sent: the caller has gone");
    done(util::cancel::CallerGoneError());
    return;
  }
  ph.SendAsyncPacket(conn, std::move(request), timeout_ms,
                     [&ph, conn, timeout_ms, call = std::move(call), done = std::move(done), wait = std::move(wait)](
                         absl::StatusOr<socket::tcp::AsyncSendResult> sent) mutable {
    // The wait below, and what `done` starts, belong to the same call.
    util::cancel::ScopedToken scope(call);
    if (!sent.ok()) {
      done(LogError(conn, Wrap(sent.status(), "Cannot send the sync packet")));
      return;
    }
    auto release = [&ph, conn, timeout_ms, seq = sent->seq_no, queue = sent->queue](Ended ended) {
      ph.Pending().Delete(conn, seq);
      queue->Close();
      if (ended == Ended::kStopped) {
        conn->DropPartialReply(seq);
      } else if (ended == Ended::kCallerGone && timeout_ms > 0) {
        conn->ScheduleAt(socket::connection::Clock::now() + std::chrono::milliseconds(timeout_ms),
                         [weak = std::weak_ptr(conn), seq] {
                           if (ConnPtr c = weak.lock()) {
                             c->DropPartialReply(seq);
                           }
                         });
      }
    };
    wait(sent->queue, std::move(release), std::move(done));
  });
}

// How a wait that ended with `status` did: with the whole answer (or an
// error packet), on a reply that stopped coming, or on a caller that went
// away.
Ended HowEnded(bool answered, const absl::Status& status) {
  if (answered) {
    return Ended::kAnswered;
  }
  return absl::IsCancelled(status) ? Ended::kCallerGone : Ended::kStopped;
}

// Completes a wait for several packets: the joined response, or the error.
DataResult MultiPacketResult(const ConnPtr& conn, DataResult r) {
  if (!r.ok()) {
    return LogError(conn, Wrap(r.status(), "Cannot receive multiple async packets"));
  }
  return r;
}

}  // namespace

void DefaultAsyncCmdHandler::HandleAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                                         PacketResultCallback done) {
  CmdPacketHandler& ph = packet_handler_;
  SendThenWait(ph, conn, std::move(request), timeout_ms, std::move(done),
               [&ph, conn, timeout_ms](queue::ResponseQueuePtr queue, auto release, PacketResultCallback done) {
                 ph.ReceiveAsyncPacket(conn, std::move(queue), timeout_ms,
                                       [conn, release, done = std::move(done)](Received r) {
                                         release(HowEnded(r.packet.has_value(), r.status));
                                         done(OnePacketResult(conn, std::move(r)));
                                       });
               });
}

void DefaultAsyncCmdHandler::HandleJoinedAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                                               std::function<void(DataResult)> done) {
  CmdPacketHandler& ph = packet_handler_;
  SendThenWait(ph, conn, std::move(request), timeout_ms, std::move(done),
               [&ph, conn, timeout_ms](queue::ResponseQueuePtr queue, auto release,
                                       std::function<void(DataResult)> done) {
    ph.ReceiveAsyncPacket(conn, queue, timeout_ms, [&ph, conn, queue, timeout_ms, release,
                                                    done = std::move(done)](Received r) mutable {
      if (r.status.ok() && r.packet->Header.HasMorePacket()) {
        // The entry stays registered: the other fragments carry the same number.
        FragmentJoiner first;
        first.Add(std::move(*r.packet)).IgnoreError();  // one payload is within the bound
        DataResponse joined = first.Take();
        ph.ReceiveAsyncPacketMulti(conn, queue, timeout_ms, [conn, release, joined = std::move(joined),
                                                              done = std::move(done)](DataResult rest) mutable {
          release(HowEnded(rest.ok(), rest.status()));
          rest = MultiPacketResult(conn, std::move(rest));
          if (!rest.ok()) {
            done(rest.status());
            return;
          }
          if (absl::Status s = AppendResponse(joined, std::move(*rest)); !s.ok()) {
            done(LogError(conn, Wrap(s, "Cannot receive multiple async packets")));
            return;
          }
          done(std::move(joined));
        });
        return;
      }
      release(HowEnded(r.packet.has_value(), r.status));
      PacketResult one = OnePacketResult(conn, std::move(r));
      if (!one.ok()) {
        done(one.status());
        return;
      }
      FragmentJoiner response;
      response.Add(std::move(*one)).IgnoreError();  // one payload is within the bound
      done(response.Take());
    });
  });
}

void DefaultAsyncCmdHandler::HandleDataAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                                             std::function<void(DataResult)> done) {
  CmdPacketHandler& ph = packet_handler_;
  SendThenWait(ph, conn, std::move(request), timeout_ms, std::move(done),
               [&ph, conn, timeout_ms](queue::ResponseQueuePtr queue, auto release,
                                       std::function<void(DataResult)> done) {
                 ph.ReceiveAsyncPacketMulti(conn, std::move(queue), timeout_ms,
                                            [conn, release, done = std::move(done)](DataResult r) {
                                              release(HowEnded(r.ok(), r.status()));
                                              done(MultiPacketResult(conn, std::move(r)));
                                            });
               });
}

// ---- SyncCmdHandler ----

PacketResult SyncCmdHandler::Handle(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms) {
  return socket::io::Await<PacketResult>([&](PacketResultCallback done) {
    HandleAsync(conn, std::move(request), timeout_ms, std::move(done));
  });
}

DefaultSyncCmdHandler::DefaultSyncCmdHandler(CmdPacketHandler& packet_handler)
    : packet_handler_(packet_handler), stray_([](uint64_t, const ConnPacketHeader& last, int64_t count) {
        util::log::WithCount(last.conn.Log(), count).Warningf("Ignore stray packet: %s", util::fmt::V(last.header));
      }) {}

void DefaultSyncCmdHandler::HandleAsync(const ConnPtr& conn, SimplePacket request, int64_t timeout_ms,
                                        PacketResultCallback done) {
  const auto command = request.Header.Command;
  packet_handler_.SendSyncPacket(conn, std::move(request),
                                [this, conn, command, timeout_ms, done = std::move(done)](absl::Status s) mutable {
                                  if (!s.ok()) {
                                    done(LogError(conn, Wrap(s, "Cannot send the sync packet")));
                                    return;
                                  }
                                  ReadUntilResponse(conn, command, timeout_ms, std::move(done));
                                });
}

void DefaultSyncCmdHandler::ReadUntilResponse(const ConnPtr& conn, proto::packet::Command command,
                                              int64_t timeout_ms, PacketResultCallback done) {
  packet_handler_.ReceiveSyncPacket(
      conn, timeout_ms, [this, conn, command, timeout_ms, done = std::move(done)](Received r) mutable {
        if (!r.status.ok()) {
          done(LogError(conn, Wrap(r.status, "Cannot receive the sync packet")));
          return;
        }
        if (r.packet->Header.Command == command) {
          done(std::move(*r.packet));
          return;
        }
        stray_.Note(conn->id(), {socket::connection::LogRef(conn), r.packet->Header});
        ReadUntilResponse(conn, command, timeout_ms, std::move(done));
      });
}

}  // namespace proto::command::packet
