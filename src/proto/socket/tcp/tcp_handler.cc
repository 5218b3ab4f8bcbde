#include "proto/socket/tcp/tcp_handler.h"

#include <algorithm>
#include <memory>

#include "absl/strings/str_format.h"
#include "asio/dispatch.hpp"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::socket::tcp {
namespace {

using connection::Bytes;
using connection::Cipher;
using connection::Clock;
using packet::kHeaderSize;
using packet::kStartCode;
using packet::PacketHeader;
using util::err::Wrap;

// Reads one packet from a connection's input, filling it as needed. Lives on
// the connection's strand until it calls back.
class ReadOp : public std::enable_shared_from_this<ReadOp> {
 public:
  ReadOp(ConnPtr conn, Cipher cipher, std::optional<Clock::time_point> deadline, PacketCallback done)
      : conn_(std::move(conn)), cipher_(std::move(cipher)), deadline_(deadline), done_(std::move(done)) {}

  void Step() {
    Bytes& in = conn_->input();
    if (!have_header_) {
      auto at = std::search(in.begin(), in.end(), kStartCode.begin(), kStartCode.end());
      if (at == in.end()) {
        // Keep the last three bytes: they may begin a start code.
        if (in.size() > kStartCode.size() - 1) {
          in.erase(in.begin(), in.end() - (kStartCode.size() - 1));
        }
        return Need();
      }
      in.erase(in.begin(), at);
      found_start_ = true;
      if (in.size() < kHeaderSize) {
        return Need();
      }
      auto parsed = PacketHeader::Parse(std::span<const uint8_t>(in.data(), kHeaderSize));
      if (!parsed.ok()) {
        return Fail(parsed.status());
      }
      packet_.Header = *parsed;
      if (packet_.Header.IsEncrypted() && cipher_ != nullptr) {
        if (absl::Status s = packet_.DecryptHeader(*cipher_); !s.ok()) {
          return Fail(s);
        }
      }
      if (util::log::Enabled(util::log::kTrace)) {
        conn_->Log().WithField("hdr", packet_.Header).Tracef("Receive header");
      }
      have_header_ = true;
      if (packet_.Header.AlignedPaylodaSize() > kMaxPayloadSize) {
        return Fail(util::err::Error(absl::StrFormat("payload size %d exceeds the limit of %d bytes",
                                                     packet_.Header.AlignedPaylodaSize(), kMaxPayloadSize)));
      }
    }
    const size_t payload = static_cast<size_t>(packet_.Header.AlignedPaylodaSize());
    if (in.size() < kHeaderSize + payload) {
      return Need();
    }
    if (packet_.Header.PayloadSize != 0) {
      packet_.DummyPayload = packet::SharedBytes(Bytes(in.begin() + kHeaderSize, in.begin() + kHeaderSize + payload));
    }
    in.erase(in.begin(), in.begin() + kHeaderSize + payload);
    if (packet_.Header.IsEncrypted() && cipher_ != nullptr) {
      packet_.DecryptPayload(*cipher_).IgnoreError();  // the length is a multiple of 16 by construction
    }
    auto done = std::move(done_);
    done(std::move(packet_));
  }

 private:
  void Need() {
    conn_->Fill(deadline_, [self = shared_from_this()](absl::Status s) {
      if (!s.ok()) {
        self->Fail(s);
      } else {
        self->Step();
      }
    });
  }

  void Fail(const absl::Status& cause) {
    absl::Status s;
    if (have_header_) {
      s = Wrap(cause, "Cannot receive payload");
    } else if (found_start_) {
      s = Wrap(cause, "Cannot receive packet header");
    } else {
      s = Wrap(Wrap(cause, "Cannot find the start code"), "Cannot receive packet");
    }
    conn_->Log().WithField("hdrPos", conn_->input().size()).Errorf("%s", util::fmt::V(s));
    auto done = std::move(done_);
    done(s);
  }

  ConnPtr conn_;
  Cipher cipher_;
  std::optional<Clock::time_point> deadline_;
  PacketCallback done_;
  SimplePacket packet_;
  bool found_start_ = false;
  bool have_header_ = false;
};

struct ModeTexts {
  const char* prepare;  // wraps a failure to lock or prepare
  const char* write;    // wraps a failure to write
};

ModeTexts Texts(int mode) {
  switch (mode) {
    case 0:
      return {"Cannot send the sync packet", "Cannot send the sync packet"};
    case 1:
      return {"Cannot send the async packet", "Cannot send the async packet"};
    default:
      return {"Cannot send the resp packet", "Cannot send the response packet"};
  }
}

}  // namespace

DefaultTCPHandler& GetTCPHandler() {
  static auto* handler =
      new DefaultTCPHandler(connection::GetConnectionHandler(), command::queue::GetPendingTable());
  return *handler;
}

void DefaultTCPHandler::ReceivePacket(const ConnPtr& conn, int64_t timeout_ms, PacketCallback done) {
  asio::dispatch(conn->strand(), [this, conn, timeout_ms, done = std::move(done)]() mutable {
    auto cipher = connHandler_.GetCryptor(conn);
    if (!cipher.ok()) {
      done(Wrap(cipher.status(), "Cannot get cryptor"));
      return;
    }
    std::optional<Clock::time_point> deadline;
    if (timeout_ms > 0) {
      deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    std::make_shared<ReadOp>(conn, *cipher, deadline, std::move(done))->Step();
  });
}

void DefaultTCPHandler::Send(const ConnPtr& conn, SimplePacket packet, Mode mode, SendDone done) {
  asio::dispatch(conn->strand(), [this, conn, packet = std::move(packet), mode, done = std::move(done)]() mutable {
    SendOnStrand(conn, packet, mode, done);
  });
}

void DefaultTCPHandler::SendOnStrand(const ConnPtr& conn, SimplePacket& packet, Mode mode, SendDone& done) {
  const ModeTexts texts = Texts(static_cast<int>(mode));
  auto fail = [&](const absl::Status& cause, const char* context) {
    absl::Status s = Wrap(cause, context);
    conn->Log().WithField("hdr", packet.Header).Errorf("%s", util::fmt::V(s));
    done(s, 0, nullptr);
  };
  auto lock = connHandler_.LockConn(conn);
  if (!lock.ok()) {
    return fail(lock.status(), texts.prepare);
  }
  const int64_t max_packet_size = lock->handshake ? lock->handshake->MaxPacketSize : 0;
  if (lock->warn_max_packet_size) {
    conn->Log().Warningf("Maximum packet size %d cannot hold a fragment: packets are sent undivided",
                         max_packet_size);
  }
  const uint16_t seq_no = mode == Mode::kResp ? packet.Header.SequenceNO : lock->seq_no;
  packet.SetSeqNO(seq_no);
  std::vector<SimplePacket> fragments = packet.Divide(max_packet_size);
  Bytes wire;
  absl::Status prepared;
  for (size_t i = 0; i < fragments.size() && prepared.ok(); ++i) {
    SimplePacket& f = fragments[i];
    f.SetSeqNO(seq_no);
    if (lock->handshake && lock->cipher != nullptr) {
      prepared = f.Encrypt(*lock->cipher);
    }
    size_t before = wire.size();
    if (prepared.ok()) {
      prepared = f.Marshall(wire);
    }
    if (prepared.ok() && util::log::Enabled(util::log::kTrace)) {
      const char* kind = mode == Mode::kSync ? "sync" : mode == Mode::kAsync ? "async" : "response";
      conn->Log().Tracef("%d th %s packet: %d bytes", i, kind, wire.size() - before);
    }
  }
  command::queue::ResponseQueuePtr queue;
  if (prepared.ok() && mode == Mode::kAsync) {
    queue = std::make_shared<command::queue::ResponseQueue>(0);
    prepared = pending_.Add(conn, seq_no, queue);
  }
  if (!prepared.ok()) {
    connHandler_.UnlockConn(conn, *lock).IgnoreError();
    return fail(prepared, texts.write);
  }
  conn->Write(std::move(wire), [this, conn, hdr = packet.Header, mode, seq_no, queue, texts,
                                done = std::move(done)](absl::Status s) {
    if (!s.ok()) {
      if (mode == Mode::kAsync) {
        pending_.Delete(conn, seq_no);
      }
      absl::Status e = Wrap(s, texts.write);
      conn->Log().WithField("hdr", hdr).Errorf("%s", util::fmt::V(e));
      done(e, seq_no, nullptr);
      return;
    }
    done(absl::OkStatus(), seq_no, queue);
  });
  // The strand keeps the next send behind this one, so the number can
  // advance as soon as the bytes are queued, written or not.
  connHandler_.UnlockConn(conn, *lock).IgnoreError();
}

void DefaultTCPHandler::SendAsyncPacket(const ConnPtr& conn, SimplePacket packet, AsyncSendCallback done) {
  Send(conn, std::move(packet), Mode::kAsync,
       [done = std::move(done)](absl::Status s, uint16_t seq, command::queue::ResponseQueuePtr queue) {
         if (!s.ok()) {
           done(s);
         } else {
           done(AsyncSendResult{seq, std::move(queue)});
         }
       });
}

void DefaultTCPHandler::SendRespPacket(const ConnPtr& conn, SimplePacket packet, RespSendCallback done) {
  Send(conn, std::move(packet), Mode::kResp,
       [done = std::move(done)](absl::Status s, uint16_t, command::queue::ResponseQueuePtr) { done(s); });
}

void DefaultTCPHandler::SendSyncPacket(const ConnPtr& conn, SimplePacket packet, SyncSendCallback done) {
  Send(conn, std::move(packet), Mode::kSync,
       [done = std::move(done)](absl::Status s, uint16_t seq, command::queue::ResponseQueuePtr) {
         if (!s.ok()) {
           done(s);
         } else {
           done(seq);
         }
       });
}

}  // namespace proto::socket::tcp
