#include "proto/socket/tcp/tcp_handler.h"

#include <algorithm>
#include <memory>

#include "absl/strings/str_format.h"
#include "asio/dispatch.hpp"
#include "proto/socket/connection/connection.h"
#include "proto/socket/tcp/packet_parser.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::socket::tcp {
namespace {

using connection::Bytes;
using connection::Cipher;
using connection::Clock;
using util::err::Wrap;

// Reads one packet from a connection's input, filling it as needed. Lives on
// the connection's strand until it calls back.
class ReadOp : public std::enable_shared_from_this<ReadOp> {
 public:
  ReadOp(ConnPtr conn, Cipher cipher, std::optional<Clock::time_point> deadline, PacketCallback done)
      : conn_(std::move(conn)), cipher_(std::move(cipher)), deadline_(deadline), done_(std::move(done)) {}

  void Step() {
    if (const size_t cut = conn_->TakeDroppedInput(); cut > 0) {
      // The reply whose beginning this is was given up: its waiter timed out.
      Bytes& in = conn_->input();
      in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(std::min(cut, in.size())));
      conn_->Log().WithField("hdr", parser_.header()).Warningf("Drop %d bytes of a reply cut short", cut);
      parser_ = PacketParser();
    }
    auto next = parser_.Next(conn_->input(), cipher_.get(), kMaxPayloadSize);
    if (!next.ok()) {
      return Fail(next.status());
    }
    if (!next->has_value()) {
      if (parser_.stage() == PacketParser::Stage::kPayload && parser_.header().IsResponse()) {
        conn_->SetPartialReply(parser_.header().SequenceNO);
      }
      return Need();
    }
    conn_->SetPartialReply(std::nullopt);
    if (util::log::Enabled(util::log::kTrace)) {
      conn_->Log().WithField("hdr", (*next)->Header).Tracef("Receive header");
    }
    auto done = std::move(done_);
    done(std::move(**next));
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
    switch (parser_.stage()) {
      case PacketParser::Stage::kPayload:
        s = Wrap(cause, "Cannot receive payload");
        break;
      case PacketParser::Stage::kHeader:
        s = Wrap(cause, "Cannot receive packet header");
        break;
      case PacketParser::Stage::kStartCode:
        s = Wrap(Wrap(cause, "Cannot find the start code"), "Cannot receive packet");
        break;
    }
    conn_->Log().WithField("hdrPos", conn_->input().size()).Errorf("%s", util::fmt::V(s));
    auto done = std::move(done_);
    done(s);
  }

  ConnPtr conn_;
  Cipher cipher_;
  std::optional<Clock::time_point> deadline_;
  PacketCallback done_;
  PacketParser parser_;
};

// From this payload size on, a packet is written from its own buffer
// instead of a copy: as it is on TLS, encrypted piece by piece as the socket
// takes it under the packet cipher. A payload sent to many devices thus
// stays one buffer, and each connection holds one piece of its copy.
constexpr size_t kSharedPayloadSize = 64 * 1024;

// The wire bytes of a packet's fragments under the packet cipher, made as
// the connection asks for them: the same bytes as Encrypt and Marshall of
// each fragment (the header's cipher block, then the payload as one CBC
// chain), from the fragments' windows onto the shared payload.
class EncryptedFragments final : public connection::Connection::WireSource {
 public:
  EncryptedFragments(std::vector<SimplePacket> fragments, Cipher cipher)
      : fragments_(std::move(fragments)), cipher_(std::move(cipher)) {}

  absl::Status Next(Bytes& out, size_t budget) override {
    const size_t start = out.size();
    while (index_ < fragments_.size() && out.size() - start < budget) {
      const SimplePacket& f = fragments_[index_];
      if (!header_sent_) {
        packet::PacketHeader header = f.Header;
        header.Flag |= packet::kFlagEncrypted;
        std::array<uint8_t, packet::kHeaderSize> wire = header.ToWire();
        auto block = std::span<uint8_t>(wire).subspan(packet::kEncryptedHeaderOffset, util::crypto::kBlockSize);
        if (absl::Status s = cipher_->Encrypt(block, block); !s.ok()) {
          return s;
        }
        out.insert(out.end(), wire.begin(), wire.end());
        header_sent_ = true;
        chain_ = {};
      }
      const std::span<const uint8_t> payload = f.DummyPayload.span();
      // Whole cipher blocks, except for the last piece of a payload.
      const size_t room = std::max<size_t>(budget - std::min(budget, out.size() - start), util::crypto::kBlockSize);
      const size_t n = std::min(payload.size() - offset_, room / util::crypto::kBlockSize * util::crypto::kBlockSize);
      const size_t piece = n;
      const size_t at = out.size();
      out.resize(at + util::crypto::PaddedSize(piece));
      if (absl::Status s = cipher_->EncryptPiece(std::span<uint8_t>(out).subspan(at), payload.subspan(offset_, piece),
                                                 chain_);
          !s.ok()) {
        return s;
      }
      offset_ += piece;
      if (offset_ == payload.size()) {
        ++index_;
        offset_ = 0;
        header_sent_ = false;
      }
    }
    return absl::OkStatus();
  }

  bool Done() const override { return index_ == fragments_.size(); }

 private:
  std::vector<SimplePacket> fragments_;
  Cipher cipher_;
  size_t index_ = 0;
  size_t offset_ = 0;  // payload bytes of fragments_[index_] already made
  bool header_sent_ = false;
  util::crypto::CipherChain chain_;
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
    auto cipher = conn_handler_.GetCryptor(conn);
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

void DefaultTCPHandler::Send(const ConnPtr& conn, SimplePacket packet, Mode mode, int64_t write_timeout_ms,
                             SendDone done) {
  asio::dispatch(conn->strand(),
                 [this, conn, packet = std::move(packet), mode, write_timeout_ms, done = std::move(done)]() mutable {
                   SendOnStrand(conn, packet, mode, write_timeout_ms, done);
                 });
}

void DefaultTCPHandler::SendOnStrand(const ConnPtr& conn, SimplePacket& packet, Mode mode, int64_t write_timeout_ms,
                                     SendDone& done) {
  const ModeTexts texts = Texts(static_cast<int>(mode));
  auto fail = [&](const absl::Status& cause, const char* context) {
    absl::Status s = Wrap(cause, context);
    conn->Log().WithField("hdr", packet.Header).Errorf("%s", util::fmt::V(s));
    done(s, 0, nullptr);
  };
  auto lock = conn_handler_.LockConn(conn);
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
  const bool encrypt = lock->handshake && lock->cipher != nullptr;
  // A large payload is written from the packet's own buffer: as it is (TLS)
  // or encrypted piece by piece (streamed); everything else is copied into
  // one run of bytes.
  const bool large = packet.DummyPayload.size() >= kSharedPayloadSize;
  const bool shared = !encrypt && large;
  const bool streamed = encrypt && large;
  Bytes wire;
  std::shared_ptr<Bytes> headers;
  if (shared) {
    headers = std::make_shared<Bytes>();
    headers->reserve(fragments.size() * packet::kHeaderSize);
  }
  absl::Status prepared;
  for (size_t i = 0; i < fragments.size() && prepared.ok(); ++i) {
    SimplePacket& f = fragments[i];
    f.SetSeqNO(seq_no);
    if (encrypt && !streamed) {
      prepared = f.Encrypt(*lock->cipher);
    }
    size_t before = wire.size();
    if (streamed) {
      // encrypted and framed as the socket takes it
    } else if (prepared.ok() && shared) {
      const auto header = f.Header.ToWire();
      headers->insert(headers->end(), header.begin(), header.end());
    } else if (prepared.ok()) {
      prepared = f.Marshall(wire);
    }
    if (prepared.ok() && util::log::Enabled(util::log::kTrace)) {
      const char* kind = mode == Mode::kSync ? "sync" : mode == Mode::kAsync ? "async" : "response";
      const size_t bytes = streamed ? packet::kHeaderSize + util::crypto::PaddedSize(f.DummyPayload.size())
                           : shared ? packet::kHeaderSize + f.DummyPayload.size()
                                    : wire.size() - before;
      conn->Log().Tracef("%d th %s packet: %d bytes", i, kind, bytes);
    }
  }
  command::queue::ResponseQueuePtr queue;
  if (prepared.ok() && mode == Mode::kAsync) {
    queue = std::make_shared<command::queue::ResponseQueue>(0);
    prepared = pending_.Add(conn, seq_no, queue);
  }
  if (!prepared.ok()) {
    conn_handler_.UnlockConn(conn, *lock).IgnoreError();
    return fail(prepared, texts.write);
  }
  // The strand keeps the next send behind this one, so the number advances
  // now, before any byte can reach the device, written or not.
  conn_handler_.UnlockConn(conn, *lock).IgnoreError();
  auto written = [this, conn, hdr = packet.Header, mode, seq_no, queue, texts,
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
  };
  if (streamed) {
    conn->Write(std::make_unique<EncryptedFragments>(std::move(fragments), lock->cipher), std::move(written),
                write_timeout_ms);
    return;
  }
  if (!shared) {
    conn->Write(std::move(wire), std::move(written), write_timeout_ms);
    return;
  }
  auto payloads = std::make_shared<const std::vector<SimplePacket>>(std::move(fragments));
  std::vector<connection::Connection::Run> runs;
  runs.reserve(2 * payloads->size());
  for (size_t i = 0; i < payloads->size(); ++i) {
    runs.push_back({headers, std::span<const uint8_t>(*headers).subspan(i * packet::kHeaderSize, packet::kHeaderSize)});
    runs.push_back({payloads, (*payloads)[i].DummyPayload.span()});
  }
  conn->Write(std::move(runs), std::move(written), write_timeout_ms);
}

void DefaultTCPHandler::SendAsyncPacket(const ConnPtr& conn, SimplePacket packet, int64_t write_timeout_ms,
                                        AsyncSendCallback done) {
  Send(conn, std::move(packet), Mode::kAsync, write_timeout_ms,
       [done = std::move(done)](absl::Status s, uint16_t seq, command::queue::ResponseQueuePtr queue) {
         if (!s.ok()) {
           done(s);
         } else {
           done(AsyncSendResult{seq, std::move(queue)});
         }
       });
}

void DefaultTCPHandler::SendRespPacket(const ConnPtr& conn, SimplePacket packet, RespSendCallback done) {
  Send(conn, std::move(packet), Mode::kResp, 0,
       [done = std::move(done)](absl::Status s, uint16_t, command::queue::ResponseQueuePtr) { done(s); });
}

void DefaultTCPHandler::SendSyncPacket(const ConnPtr& conn, SimplePacket packet, SyncSendCallback done) {
  Send(conn, std::move(packet), Mode::kSync, 0,
       [done = std::move(done)](absl::Status s, uint16_t seq, command::queue::ResponseQueuePtr) {
         if (!s.ok()) {
           done(s);
         } else {
           done(seq);
         }
       });
}

}  // namespace proto::socket::tcp
