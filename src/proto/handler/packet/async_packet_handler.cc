#include "proto/handler/packet/async_packet_handler.h"

#include <memory>

#include "asio/dispatch.hpp"
#include "asio/steady_timer.hpp"
#include "proto/config/config.h"
#include "proto/socket/connection/connection.h"
#include "util/err/error.h"
#include "util/log/coalesce.h"
#include "util/log/log.h"

namespace proto::handler::packet {

using socket::connection::Clock;

// One connection's loop and supervisor. Strand-confined.
class ReceiveLoop : public std::enable_shared_from_this<ReceiveLoop> {
 public:
  ReceiveLoop(DefaultAsyncPacketHandler& h, ConnPtr conn, uint32_t device_id, std::function<void()> on_end)
      : h_(h),
        conn_(std::move(conn)),
        device_id_(device_id),
        on_end_(std::move(on_end)),
        keep_alive_ms_(proto::config::DeviceTimeoutConfig().KeepAliveTimeout),
        answer_ms_(proto::config::DeviceTimeoutConfig().CmdTimeout),
        timer_(conn_->strand()),
        strays_([log = conn_->Log()](const proto::packet::PacketHeader& last, int64_t count) {
          util::log::WithCount(log.WithField("hdr", last), count).Warningf("Packet is not in the command queue");
        }),
        // A duplicate is a final answer whose number is that of the last one
        // delivered: the line names it twice, as it stood then.
        duplicates_([log = conn_->Log()](const proto::packet::PacketHeader& last, int64_t count) {
          util::log::WithCount(log.WithField("hdr", last), count)
              .Warningf("Duplicate Seq NO: %d %d", last.SequenceNO, last.SequenceNO);
        }) {}

  void Start() {
    conn_->Log().Infof("Start receiving packets");
    if (keep_alive_ms_ > 0) {
      last_activity_ = Clock::now();
      ArmAt(last_activity_ + std::chrono::milliseconds(keep_alive_ms_));
    }
    ReadNext();
  }

 private:
  enum class KeepAlive { kWatching, kAwaiting, kStopped };

  // Packets already buffered complete their read inline; the loop then
  // runs here instead of recursing once per packet.
  void ReadNext() {
    if (reading_) {
      read_again_ = true;
      return;
    }
    reading_ = true;
    do {
      read_again_ = false;
      h_.tcp_handler_.ReceivePacket(conn_, 0, [self = shared_from_this()](absl::StatusOr<SimplePacket> p) {
        self->OnPacket(std::move(p));
      });
    } while (read_again_);
    reading_ = false;
  }

  void OnPacket(absl::StatusOr<SimplePacket> p) {
    if (!p.ok()) {
      return End(p.status());
    }
    Activity();
    if (h_.direct_handler_.HandleDirect(conn_, *p)) {
      return ReadNext();
    }
    const auto& hdr = p->Header;
    auto queue = h_.pending_.Get(conn_, hdr.SequenceNO);
    if (!queue.ok()) {
      return Stray(hdr);
    }
    if (!hdr.HasMorePacket()) {
      if (hdr.SequenceNO == last_delivered_) {
        duplicates_.Note(hdr);
        return ReadNext();
      }
      last_delivered_ = hdr.SequenceNO;
    }
    // Wait until the waiter has taken it: the next packet is read only then.
    auto header = hdr;
    (*queue)->AsyncSend(std::move(*p), [self = shared_from_this(), header](bool taken) {
      asio::dispatch(self->conn_->strand(), [self, header, taken] {
        if (!taken) {
          return self->Stray(header);
        }
        self->ReadNext();
      });
    });
  }

  // A response no command waits for (any more). A device can send any
  // number of them: the warnings are coalesced per connection.
  void Stray(const proto::packet::PacketHeader& hdr) {
    strays_.Note(hdr);
    ReadNext();
  }

  void End(const absl::Status& cause) {
    // The counts left go before the loop's last lines.
    strays_.Flush();
    duplicates_.Flush();
    absl::Status s = util::err::Wrap(cause, "Cannot receive packet in the loop");
    conn_->Log().Errorf("%s", util::fmt::V(s));
    h_.conn_handler_.Delete(conn_);
    StopKeepAlive();
    conn_->Log().Infof("End receiving packets");
    if (on_end_) {
      on_end_();
    }
  }

  // ---- keep-alive supervisor: one timer, moved only when a wait ends or
  // an answer arrives, never per packet ----

  void Activity() {
    last_activity_ = Clock::now();
    if (state_ == KeepAlive::kAwaiting) {
      conn_->Log().Debugf("Packet received. Reset keep alive");
      state_ = KeepAlive::kWatching;
      // The timer still points at the end of the wait for an answer (or at
      // nothing): watching starts a full wait from this packet.
      ArmAt(last_activity_ + std::chrono::milliseconds(keep_alive_ms_));
    } else if (util::log::Enabled(util::log::kTrace)) {
      conn_->Log().Tracef("Packet received");
    }
  }

  void ArmAt(Clock::time_point when) {
    timer_.expires_at(when);
    timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
      if (!ec) {
        self->OnTimer();
      }
    });
  }

  void OnTimer() {
    const auto now = Clock::now();
    if (state_ == KeepAlive::kStopped) {
      return;
    }
    if (state_ == KeepAlive::kWatching) {
      auto due = last_activity_ + std::chrono::milliseconds(keep_alive_ms_);
      if (due > now) {
        return ArmAt(due);  // a packet came meanwhile: a full wait from it
      }
      conn_->Log().Warningf("Keep alive timeout. Send keep alive Packet");
      state_ = KeepAlive::kAwaiting;
      if (answer_ms_ > 0) {
        ArmAt(now + std::chrono::milliseconds(answer_ms_));
      }
      h_.conn_cmd_handler_.SendKeepAlive(conn_, device_id_, [self = shared_from_this()](absl::Status s) {
        if (!s.ok() && self->state_ != KeepAlive::kStopped) {
          self->conn_->Log().Errorf("Cannot send a keep alive packet. Close the connection");
          self->state_ = KeepAlive::kStopped;
          self->timer_.cancel();
          self->h_.conn_handler_.Delete(self->conn_);
        }
      });
      return;
    }
    conn_->Log().Errorf("Can not receive the keep alive response. Close the connection");
    state_ = KeepAlive::kStopped;
    h_.conn_handler_.Delete(conn_);
  }

  void StopKeepAlive() {
    if (keep_alive_ms_ <= 0 || state_ == KeepAlive::kStopped) {
      state_ = KeepAlive::kStopped;
      return;
    }
    if (state_ == KeepAlive::kAwaiting) {
      conn_->Log().Warningf("Channel closed waiting for keep alive response. Stop keep alive");
    } else {
      conn_->Log().Debugf("Channel closed. Stop keep alive");
    }
    state_ = KeepAlive::kStopped;
    timer_.cancel();
  }

  DefaultAsyncPacketHandler& h_;
  ConnPtr conn_;
  const uint32_t device_id_;
  std::function<void()> on_end_;
  const int64_t keep_alive_ms_;
  const int64_t answer_ms_;
  asio::steady_timer timer_;
  KeepAlive state_ = KeepAlive::kWatching;
  Clock::time_point last_activity_;
  uint16_t last_delivered_ = 0xFFFF;
  util::log::CoalescedWarning<proto::packet::PacketHeader> strays_;
  util::log::CoalescedWarning<proto::packet::PacketHeader> duplicates_;
  bool reading_ = false;
  bool read_again_ = false;
};

void DefaultAsyncPacketHandler::Run(const ConnPtr& conn, uint32_t device_id, std::function<void()> on_end) {
  auto loop = std::make_shared<ReceiveLoop>(*this, conn, device_id, std::move(on_end));
  asio::dispatch(conn->strand(), [loop] { loop->Start(); });
}

}  // namespace proto::handler::packet
