/*
 * A test double for a device on the gateway's protocol. It connects to the gateway, or accepts one
 * connection from it, over loopback TCP, either with TLS or in plain with an optional cipher that
 * the handshake sets up. It parses incoming packets on the connection's strand, records them, and
 * joins divided requests. Replies are picked from one-shot queues, responders, scripts or built-in
 * stores (capability, configuration blocks, users, Wiegand) and sent, possibly delayed,
 * fragmented, duplicated or cut. State reached from test threads sits under `mu_` with a condition
 * variable for waits; parser, cipher and read-pause state are touched only on the strand.
 */
#include "support/simdev/sim_device.h"

#include <condition_variable>
#include <ctime>
#include <algorithm>
#include <span>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <tuple>

#include "asio/ip/tcp.hpp"
#include "asio/post.hpp"
#include "asio/steady_timer.hpp"
#include "proto/crypto/server/tls_config.h"
#include "proto/socket/connection/connection.h"
#include "proto/socket/connection/kx_handshake.h"
#include "proto/socket/io/io_pool.h"
#include "proto/socket/tcp/packet_parser.h"
#include "util/conv/record.h"
#include "util/crypto/orvelin_crypto.h"
#include "support/simdev/digest.h"
#include "support/simdev/user_store.h"

namespace simdev {

using proto::packet::SharedBytes;
using proto::packet::SimplePacket;
using proto::socket::connection::ConnPtr;
using proto::socket::connection::Connection;

// Created on first use with two I/O threads and never deleted, so it outlives every device and
// every callback still queued on it at exit.
proto::socket::io::IoPool& SimNetPool() {
  static auto* pool = new proto::socket::io::IoPool(2);
  return *pool;
}

// Handlers capture `shared_from_this()`, so an Impl lives until its last pending timer or I/O
// handler has run, even after the SimDevice is gone. It must therefore be owned by a shared_ptr,
// as the SimDevice constructor does.
class SimDevice::Impl : public std::enable_shared_from_this<Impl> {
 public:
  // A null `pool` means the shared SimNetPool.
  Impl(Options options, proto::socket::io::IoPool* pool)
      : options_(options), pool_(pool != nullptr ? *pool : SimNetPool()) {}

  const Options& options() const { return options_; }

  absl::Status Connect(uint16_t port) {
    asio::ip::tcp::socket socket(pool_.context());
    std::error_code ec;
    socket.open(asio::ip::tcp::v4(), ec);
    // The receive buffer is set before connecting, so the kernel can size the TCP window from it;
    // zero or a negative value keeps the system default.
    if (options_.receive_buffer > 0) {
      socket.set_option(asio::socket_base::receive_buffer_size(options_.receive_buffer), ec);
    }
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) {
      return absl::UnavailableError(ec.message());
    }
    return Start(std::move(socket));
  }

  // Binding port 0 lets the system pick a free port, which is returned for the gateway to dial.
  // The backlog is 1 and a single async_accept is issued, so only one connection is ever taken.
  absl::StatusOr<uint16_t> Listen() {
    acceptor_ = std::make_unique<asio::ip::tcp::acceptor>(pool_.context());
    std::error_code ec;
    acceptor_->open(asio::ip::tcp::v4(), ec);
    acceptor_->bind({asio::ip::make_address("127.0.0.1"), 0}, ec);
    acceptor_->listen(1, ec);
    if (ec) {
      return absl::UnavailableError(ec.message());
    }
    uint16_t port = acceptor_->local_endpoint().port();
    // A failed accept or a failed Start is dropped; the device then just stays unconnected, and
    // OnStrand calls do nothing.
    acceptor_->async_accept([self = shared_from_this()](std::error_code e, asio::ip::tcp::socket s) {
      if (!e) {
        if (self->options_.receive_buffer > 0) {
          s.set_option(asio::socket_base::receive_buffer_size(self->options_.receive_buffer), e);
        }
        self->Start(std::move(s)).IgnoreError();
      }
    });
    return port;
  }

  // Replacing the script keeps a later Respond in charge of this command, although one-shot
  // replies queued with ScriptOnce are still used first.
  void SetResponder(Command c, Responder r) {
    std::lock_guard lock(mu_);
    scripts_.erase(c);
    responders_[c] = std::move(r);
  }

  using BlockKey = std::tuple<Command, uint32_t, uint32_t>;  // read command, device, mask bit

  // Blocks are keyed by the read command, device ID and one mask bit; a SET_CONFIG write lands
  // under its matching GET command, so it can be read back.
  void StoreBlock(Command get_command, uint32_t device_id, uint32_t mask, Bytes data) {
    std::lock_guard lock(mu_);
    blocks_[{get_command, device_id, mask}] = std::move(data);
  }

  std::optional<Bytes> StoredBlock(Command get_command, uint32_t device_id, uint32_t mask) const {
    std::lock_guard lock(mu_);
    auto it = blocks_.find({get_command, device_id, mask});
    if (it == blocks_.end()) {
      return std::nullopt;
    }
    return it->second;
  }

  // One-shot replies queue in FIFO order per command and win over everything else; a persistent
  // script replaces any responder for the command.
  void Script(Command c, Reply r, bool once) {
    std::lock_guard lock(mu_);
    if (once) {
      once_[c].push_back(std::move(r));
    } else {
      responders_.erase(c);
      scripts_[c] = std::move(r);
    }
  }

  testing::AssertionResult Expect(const std::function<bool(const Received&)>& match, milliseconds timeout,
                                  Received* out, const std::string& what) {
    // The search starts at `cursor_` and moves it past the match, so each packet is consumed once
    // and the packets before it are skipped. Example: received [A, B, A], cursor 0: a match on A
    // finds index 0 and sets the cursor to 1, and the next one finds index 2. Only recorded
    // devices fill `received_`.
    std::unique_lock lock(mu_);
    size_t found = 0;
    // The predicate runs again on each notify from Handle or End, and wait_for returns its last
    // result when time runs out.
    bool ok = cv_.wait_for(lock, timeout, [&] {
      for (size_t i = cursor_; i < received_.size(); ++i) {
        if (match(received_[i])) {
          found = i;
          return true;
        }
      }
      return false;
    });
    if (!ok) {
      std::ostringstream s;
      s << "device " << options_.id << ": no " << what << " within " << timeout.count() << " ms; received:";
      // The failure lists every packet not yet consumed, to show what arrived instead.
      for (size_t i = cursor_; i < received_.size(); ++i) {
        s << " " << proto::packet::String(received_[i].header.Command)
          << (received_[i].header.IsResponse() ? "(resp)" : "");
      }
      return testing::AssertionFailure() << s.str();
    }
    cursor_ = found + 1;
    if (out != nullptr) {
      *out = received_[found];
    }
    return testing::AssertionSuccess();
  }

  testing::AssertionResult WaitClosed(milliseconds timeout) {
    std::unique_lock lock(mu_);
    // `ended_` is set by End once the connection has failed or closed.
    if (cv_.wait_for(lock, timeout, [&] { return ended_; })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "device " << options_.id << ": connection still open after "
                                       << timeout.count() << " ms";
  }

  std::vector<Received> ReceivedPackets() const {
    std::lock_guard lock(mu_);
    return received_;
  }

  // `joined_` is filled only when `options_.record` is set, so other devices return an empty list.
  std::vector<Received> JoinedRequests(Command command) const {
    std::lock_guard lock(mu_);
    std::vector<Received> out;
    for (const Received& r : joined_) {
      if (r.header.Command == command) {
        out.push_back(r);
      }
    }
    return out;
  }

  RequestTally Tally(Command command) const {
    std::lock_guard lock(mu_);
    auto it = tallies_.find(command);
    // A command never completed gives an all-zero tally.
    return it == tallies_.end() ? RequestTally{} : it->second;
  }

  // Runs `fn` on the connection's strand (dropped when not connected).
  void OnStrand(std::function<void(Impl&)> fn) {
    // The connection is read under `mu_` because Start sets it on the I/O thread while tests call
    // in from their own thread.
    ConnPtr conn = Conn();
    if (conn == nullptr) {
      return;
    }
    asio::post(conn->strand(), [self = shared_from_this(), fn = std::move(fn)] { fn(*self); });
  }

  // The 32-bit counter is cut to 16 bits, so sequence numbers wrap after 65535 back to 0.
  uint16_t NextSeq() { return static_cast<uint16_t>(own_seq_.fetch_add(1)); }

  void SetOnResponse(std::function<void(const PacketHeader&)> fn) {
    std::lock_guard lock(mu_);
    on_response_ = std::move(fn);
  }

  // ---- strand only ----

  // `cut`: only the header and half of the rest go out.
  void WritePacket(SimplePacket p, bool cut = false) {
    // Encryption applies only without TLS, with `encrypt` set, and after the handshake has
    // installed a cipher; the handshake answer itself goes out in plain because `handshake_done_`
    // is set after it.
    if (!options_.tls && options_.encrypt && cipher_ != nullptr && handshake_done_) {
      p.Encrypt(*cipher_).IgnoreError();
    }
    Bytes wire;
    p.Marshall(wire).IgnoreError();
    // Example: a 100-byte payload becomes the header plus 50 bytes, leaving the peer with a
    // partial packet.
    if (cut) {
      wire.resize(proto::packet::kHeaderSize + (wire.size() - proto::packet::kHeaderSize) / 2);
    }
    // Write errors are ignored here; a broken connection shows up through the read side, which
    // calls End.
    conn_->Write(std::move(wire), [](absl::Status) {});
  }

  // The bytes go out as given, neither framed nor encrypted. The close waits for the write to
  // finish, whatever its status, so the partial data is queued before the socket goes.
  void WriteRaw(Bytes bytes, bool close_after) {
    auto self = shared_from_this();
    conn_->Write(std::move(bytes), [self, close_after](absl::Status) {
      if (close_after) {
        self->conn_->Close("simulated device closes mid-packet");
      }
    });
  }

  SimplePacket MakePacket(uint8_t flag, uint16_t seq, Command c, uint16_t code, uint32_t p1, uint32_t p2,
                          const Bytes& payload) const {
    // The payload size in the header is taken from the payload itself, so it always matches the
    // bytes sent.
    PacketHeader h = PacketHeader::Make(options_.id, flag, seq, 0, 1, static_cast<uint32_t>(payload.size()), code, c,
                                        p1, p2);
    return SimplePacket(h, SharedBytes(payload));
  }

  void ArmStall(uint64_t after_bytes, milliseconds pause) {
    // The threshold is counted from the bytes read so far; Pump is run right away in case it has
    // already been reached.
    stall_ = Stall{bytes_in_ + after_bytes, pause};
    Pump();
  }

  void SetPaused(bool paused) {
    // Pump is restarted only on a change from paused to running, which avoids a second Fill.
    // Pausing only stops the next Fill: a Fill already under way still completes and its packets
    // are handled.
    bool resume = paused_ && !paused;
    paused_ = paused;
    if (resume) {
      Pump();
    }
  }

  ConnPtr Conn() {
    std::lock_guard lock(mu_);
    return conn_;
  }

 private:
  absl::Status Start(asio::ip::tcp::socket socket) {
    std::shared_ptr<const proto::crypto::server::TlsConfig> tls;
    // With `tls` the device is always the TLS client, even when it accepted the connection in
    // Listen.
    if (options_.tls) {
      auto client = proto::crypto::server::TlsConfig::InsecureClient();
      if (!client.ok()) {
        return client.status();
      }
      tls = *client;
    }
    auto conn = Connection::Create(std::move(socket), tls, options_.io_timeout_ms);
    if (!conn.ok()) {
      return conn.status();
    }
    // A device's own receive buffers stay as they are (as a real device's
    // fixed buffers do): the gateway's side is what is measured.
    (*conn)->KeepInputBuffers();
    {
      std::lock_guard lock(mu_);
      conn_ = *conn;
    }
    // The first Pump runs on the connection's strand, as every later one does, so parser and
    // cipher state are never touched from two threads.
    asio::post((*conn)->strand(), [self = shared_from_this()] { self->Pump(); });
    return absl::OkStatus();
  }

  void Pump() {
    for (;;) {
      // Every complete packet already buffered is taken out before reading more, and the current
      // cipher is passed for decrypting. A parse error, such as a packet over the 1 GiB limit,
      // ends the connection.
      auto next = parser_.Next(conn_->input(), cipher_.get(), 1ull << 30);
      if (!next.ok()) {
        return End();
      }
      if (!next->has_value()) {
        break;
      }
      Handle(std::move(**next));
    }
    // The stall check comes after parsing, so the packets that reached the threshold are handled
    // before reading stops.
    if (stall_ && bytes_in_ >= stall_->at) {
      StartStall();
    }
    // `filling_` keeps a single Fill outstanding when Pump is reached both from a Fill callback
    // and from SetPaused or ArmStall.
    if (paused_ || filling_) {
      return;
    }
    filling_ = true;
    const size_t held = conn_->input().size();
    conn_->Fill(std::nullopt, [self = shared_from_this(), held](absl::Status s) {
      self->filling_ = false;
      if (!s.ok()) {
        return self->End();
      }
      // Bytes read are measured as the growth of the input buffer since the call. Example: 10
      // bytes held, 4106 after the Fill: `bytes_in_` grows by 4096.
      self->bytes_in_ += self->conn_->input().size() - held;
      self->Pump();
    });
  }

  // The pause of StallReading, once its bytes are in.
  void StartStall() {
    // With a zero pause, reading stays stopped until ResumeReading. The timer captures itself so
    // it lives until its handler runs.
    const milliseconds pause = stall_->pause;
    stall_.reset();
    paused_ = true;
    if (pause.count() > 0) {
      auto timer = std::make_shared<asio::steady_timer>(conn_->strand(), pause);
      timer->async_wait([self = shared_from_this(), timer](std::error_code) { self->SetPaused(false); });
    }
  }

  void End() {
    // Runs on the strand; waiters in WaitClosed are woken once the connection is closed.
    conn_->Close("simulated device connection ended");
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }

  // A recorded device and the user store see a divided request's payload
  // joined; others answer from its last fragment and only count it, so that
  // large uploads to many devices cost no copy per device.
  bool KeepsJoinedPayloads() const { return options_.record || options_.user_store; }

  // Joins a request's fragments (see KeepsJoinedPayloads) and counts it once
  // complete; returns the complete request, else nothing.
  std::optional<Received> JoinLocked(const Received& r, std::span<const uint8_t> bytes) {
    // A zero count marks the first fragment of a new request, which resets the digest and the
    // joined payload. Fragments are assumed to arrive one request at a time, as the single joining
    // state holds only one.
    RequestTally& t = partial_tally_;
    if (t.count == 0) {
      partial_digest_ = {};
      t.count = 1;
      joining_.payload.clear();
    }
    // The digest is fed fragment by fragment, which gives the same value as digesting the joined
    // payload in one piece.
    partial_digest_.Add(bytes);
    t.bytes += bytes.size();
    if (KeepsJoinedPayloads()) {
      joining_.payload.insert(joining_.payload.end(), bytes.begin(), bytes.end());
    }
    if (r.header.HasMorePacket()) {
      return std::nullopt;
    }
    // Example: fragments of 1000 and 24 bytes raise the command's count by 1 and its bytes by
    // 1024. The digest holds the latest complete request only.
    RequestTally& total = tallies_[r.header.Command];
    total.count += 1;
    total.bytes += t.bytes;
    total.digest = partial_digest_.Finish();
    partial_tally_ = {};
    // When payloads are not kept, the payload is left empty and Handle fills it from the last
    // fragment.
    Received whole{r.header, r.encrypted, KeepsJoinedPayloads() ? std::move(joining_.payload) : Bytes()};
    joining_.payload.clear();
    if (options_.record) {
      joined_.push_back(whole);
    }
    return whole;
  }

  void Handle(SimplePacket p) {
    Received r;
    r.header = p.Header;
    r.encrypted = p.Header.IsEncrypted();
    // The payload view is limited to the header's PayloadSize in case the buffer holds more.
    auto bytes = p.DummyPayload.span().first(std::min<size_t>(p.Header.PayloadSize, p.DummyPayload.size()));
    if (options_.record) {
      r.payload.assign(bytes.begin(), bytes.end());
    }
    const PacketHeader h = p.Header;
    std::optional<Reply> reply;
    {
      std::lock_guard lock(mu_);
      if (options_.record) {
        received_.push_back(r);
        cv_.notify_all();
      }
      std::optional<Received> whole;
      // Responses, handshakes and keep-alives are neither joined nor tallied.
      if (!h.IsResponse() && h.Command != Command::KX_CMD_HANDSHAKE && h.Command != Command::KX_CMD_KEEP_ALIVE) {
        whole = JoinLocked(r, bytes);
      }
      // A divided request is answered once, after its last fragment, from
      // the joined payload (the handshake's own payload is needed below).
      if (whole) {
        if (!KeepsJoinedPayloads()) {
          whole->payload.assign(bytes.begin(), bytes.end());
        }
        reply = PickReplyLocked(*whole);
      }
      // The handshake payload is copied even when not recording, as AnswerHandshake needs the
      // peer's key.
      if (h.Command == Command::KX_CMD_HANDSHAKE) {
        r.payload.assign(bytes.begin(), bytes.end());
      }
    }
    if (h.IsResponse()) {
      // The callback is copied under the lock and called outside it, so it may call back into this
      // device without deadlocking on `mu_`.
      std::function<void(const PacketHeader&)> on_response;
      {
        std::lock_guard lock(mu_);
        on_response = on_response_;
      }
      if (on_response) {
        on_response(h);
      }
    }
    // A fragment that is not the last gets no answer; the answer comes after the last one.
    if (h.IsResponse() || h.HasMorePacket()) {
      return;
    }
    if (h.Command == Command::KX_CMD_HANDSHAKE) {
      return AnswerHandshake(h, r.payload);
    }
    if (h.Command == Command::KX_CMD_KEEP_ALIVE) {
      // Param1 of the keep-alive answer carries the current Unix time.
      if (options_.answer_keep_alive) {
        WritePacket(MakePacket(proto::packet::kFlagResponse, h.SequenceNO, h.Command, 0,
                               static_cast<uint32_t>(std::time(nullptr)), 0, {}));
      }
      return;
    }
    // A silent reply still uses up a one-shot entry but sends nothing.
    if (!reply || reply->silent) {
      return;
    }
    // The reply is copied into the handler, so it still holds after the queue or script changes.
    if (reply->delay.count() > 0) {
      auto timer = std::make_shared<asio::steady_timer>(conn_->strand(), reply->delay);
      timer->async_wait([self = shared_from_this(), timer, h, reply](std::error_code) {
        self->Answer(h, *reply, 0);
      });
      return;
    }
    Answer(h, *reply, 0);
  }

  // Order of precedence: one-shot queue, responder, script, built-in capability, block store, user
  // store, Wiegand list, then an empty reply if `reply_by_default`. Responders run under `mu_`, so
  // they must not call device methods that take it.
  std::optional<Reply> PickReplyLocked(const Received& request) {
    const Command c = request.header.Command;
    if (auto it = once_.find(c); it != once_.end() && !it->second.empty()) {
      Reply r = std::move(it->second.front());
      it->second.pop_front();
      return r;
    }
    if (auto it = responders_.find(c); it != responders_.end()) {
      return it->second(request.header, request.payload);
    }
    if (auto it = scripts_.find(c); it != scripts_.end()) {
      return it->second;
    }
    // Example: `extended_mode` 2 with `voip_ex` gives 81 zero bytes except byte 60 = 2 and bit 7
    // of byte 55 set; a negative mode is written as 0.
    if (c == Command::KX_CMD_GET_DEVICE_CAPABILITY && (options_.extended_mode >= 0 || options_.voip_ex)) {
      Reply r;
      r.payload.assign(81, 0);
      r.payload[60] = static_cast<uint8_t>(std::max(options_.extended_mode, 0));
      if (options_.voip_ex) {
        r.payload[55] |= 0x80;  // FeatureFlag bit 7: extended VoIP
      }
      return r;
    }
    if (options_.block_store) {
      if (std::optional<Reply> r = BlockStoreReplyLocked(request)) {
        return r;
      }
    }
    if (options_.user_store) {
      if (std::optional<Reply> r = users_.Handle(request.header, request.payload)) {
        return r;
      }
    }
    if (auto r = WiegandReplyLocked(request)) {
      return r;
    }
    // Without `reply_by_default` an unknown request is left unanswered.
    if (options_.reply_by_default) {
      return Reply{};
    }
    return std::nullopt;
  }

  // The Wiegand slave list as a device keeps it: search answers the detected
  // IDs, get the registered ones; add appends, delete removes.
  std::optional<Reply> WiegandReplyLocked(const Received& request) {
    // The ID list is parsed only for add and delete. An unreadable payload leaves the list as it
    // was but is still acknowledged, and added IDs are appended even when already present.
    auto ids = [&] { return util::conv::ListFromBytes<uint32_t>(request.payload); };
    switch (request.header.Command) {
      case Command::KX_CMD_WIEGAND_DISCOVER:
        return Reply{.payload = util::conv::ListToBytes<uint32_t>(wiegand_detected_)};
      case Command::KX_CMD_GET_WIEGAND_DEVICE:
        return Reply{.payload = util::conv::ListToBytes<uint32_t>(wiegand_slaves_)};
      case Command::KX_CMD_ADD_WIEGAND_DEVICE:
        if (auto added = ids(); added.ok()) {
          wiegand_slaves_.insert(wiegand_slaves_.end(), added->begin(), added->end());
        }
        return Reply{};
      case Command::KX_CMD_DEL_WIEGAND_DEVICE:
        if (auto gone = ids(); gone.ok()) {
          std::erase_if(wiegand_slaves_,
                        [&](uint32_t id) { return std::find(gone->begin(), gone->end(), id) != gone->end(); });
        }
        return Reply{};
      default:
        return std::nullopt;
    }
  }

  // A configuration read or write answered from the block store; nothing
  // for other commands.
  std::optional<Reply> BlockStoreReplyLocked(const Received& request) {
    // Each GET answer is built from the stored blocks, and each SET request stores its entries
    // into them.
    const PacketHeader& h = request.header;
    switch (h.Command) {
      case Command::KX_CMD_GET_CONFIG:
      case Command::KX_CMD_GET_CONFIG_EX: {
        Bytes body;
        uint32_t mask = 0;
        util::conv::Writer w(body);
        // Only single bits are looked up, so a block stored under a mask with several bits set is
        // never returned. Example: Param2 0x5 with only bit 0x1 stored gives mask 0x1 and one
        // entry (0x1, size, data); bit 0x4 is left out of the mask.
        for (int bit = 0; bit < 32; ++bit) {
          const uint32_t m = 1u << bit;
          auto it = blocks_.find({h.Command, h.DeviceID, m});
          if ((h.Param2 & m) == 0 || it == blocks_.end()) {
            continue;
          }
          mask |= m;
          w.U32(m);
          w.U32(static_cast<uint32_t>(it->second.size()));
          w.Bytes(it->second);
        }
        Reply r;
        util::conv::Writer main(r.payload);
        main.U32(mask);
        main.U32(static_cast<uint32_t>(body.size()));
        main.Bytes(body);
        return r;
      }
      case Command::KX_CMD_SET_CONFIG:
      case Command::KX_CMD_SET_CONFIG_EX: {
        const Command get =
            h.Command == Command::KX_CMD_SET_CONFIG ? Command::KX_CMD_GET_CONFIG : Command::KX_CMD_GET_CONFIG_EX;
        util::conv::Reader r(request.payload);
        // The first 8 bytes are skipped; then (mask, size, data) entries are read until fewer than
        // 8 bytes remain or an entry's data runs short, and that entry is dropped.
        r.Skip(8);
        while (r.status().ok() && r.Need(8)) {
          const uint32_t m = r.Int<uint32_t>();
          const uint32_t size = r.Int<uint32_t>();
          if (!r.Need(size)) {
            break;
          }
          auto data = r.Bytes(size);
          blocks_[{get, h.DeviceID, m}] = Bytes(data.begin(), data.end());
        }
        return Reply{};
      }
      default:
        return std::nullopt;
    }
  }



 public:
  // Reads of the user store take `mu_` because the strand updates it while handling requests.
  std::vector<std::string> StoredUserIDs() const {
    std::lock_guard lock(mu_);
    return users_.IDs();
  }
  std::optional<std::map<uint32_t, Bytes>> StoredUser(const std::string& id) const {
    std::lock_guard lock(mu_);
    return users_.Sections(id);
  }
  // Replaces the registered slave list that get, add and delete work on.
  void SetWiegandSlaves(std::vector<uint32_t> ids) {
    std::lock_guard lock(mu_);
    wiegand_slaves_ = std::move(ids);
  }
  // Replaces the IDs answered to a Wiegand search.
  void SetWiegandDetected(std::vector<uint32_t> ids) {
    std::lock_guard lock(mu_);
    wiegand_detected_ = std::move(ids);
  }
  std::vector<uint32_t> WiegandSlaves() const {
    std::lock_guard lock(mu_);
    return wiegand_slaves_;
  }

 private:
  void AnswerHandshake(const PacketHeader& h, const Bytes& payload) {
    // Without TLS, the peer's key salts a fresh cipher, which the parser uses for decrypting from
    // now on and WritePacket for encrypting once `encrypt` is set. If the payload does not parse,
    // no cipher is set, but the handshake is still answered.
    auto record = util::conv::FromBytes<proto::socket::connection::KXHandshake>(payload);
    if (!options_.tls && record.ok()) {
      auto cipher = std::make_shared<util::crypto::DefaultOrvelinCrypto>();
      cipher->SetSalt(record->Key).IgnoreError();
      cipher_ = std::move(cipher);
    }
    proto::socket::connection::KXHandshake mine;
    // The answer carries this device's maximum packet size in the payload, and its id and type in
    // param1 and param2.
    mine.MaxPacketSize = options_.max_packet_size;
    WritePacket(MakePacket(proto::packet::kFlagResponse, h.SequenceNO, h.Command, 0, options_.id, options_.type,
                           util::conv::ToBytes(mine)));
    handshake_done_ = true;
  }

  // Sends fragment `index` of the answer (and the rest after it).
  void Answer(const PacketHeader& req, const Reply& reply, int index) {
    // The acknowledgement is an empty response with code 1, sent only before the first fragment;
    // later calls clear `ack_first`.
    if (index == 0 && reply.ack_first) {
      WritePacket(MakePacket(proto::packet::kFlagResponse, req.SequenceNO, req.Command, 1, 0, 0, {}));
    }
    // Fragment i covers [bounds[i], bounds[i + 1]).
    std::vector<size_t> bounds{0};
    // Split points are clamped so they never go down or past the end. Example: 10 bytes split at
    // {3, 2, 20} gives bounds 0,3,3,10,10, that is 4 fragments, two of them empty.
    if (!reply.split_at.empty()) {
      for (size_t at : reply.split_at) {
        bounds.push_back(std::clamp(at, bounds.back(), reply.payload.size()));
      }
    } else {
      // Example: 10 bytes in 3 fragments: chunk 4, bounds 0,4,8,10. With 3 bytes in 5 fragments
      // the chunk is 1 and the last two fragments are empty; an empty payload gives one empty
      // packet.
      const int n = std::max(reply.fragments, 1);
      const size_t chunk = (reply.payload.size() + n - 1) / n;
      for (int i = 1; i < n; ++i) {
        bounds.push_back(std::min(reply.payload.size(), i * chunk));
      }
    }
    bounds.push_back(reply.payload.size());
    const int parts = static_cast<int>(bounds.size()) - 1;
    // `stop_after` sends only the first fragments, and the more-packet flag stays on the last one
    // sent, so the reply stays unfinished for the peer.
    const int sent = reply.stop_after > 0 ? std::min(reply.stop_after, parts) : parts;
    for (int i = index; i < sent; ++i) {
      size_t from = bounds[i];
      size_t to = bounds[i + 1];
      bool last = i + 1 == parts;
      uint8_t flag = proto::packet::kFlagResponse | (last ? 0 : proto::packet::kFlagMorePacket);
      const bool later = i > 0 && reply.later_params.has_value();
      SimplePacket p = MakePacket(flag, req.SequenceNO, req.Command, reply.code,
                                  later ? (*reply.later_params)[0] : reply.param1,
                                  later ? (*reply.later_params)[1] : reply.param2,
                                  Bytes(reply.payload.begin() + from, reply.payload.begin() + to));
      p.Header.Index = static_cast<uint16_t>(i);
      const bool cut = reply.cut_last && i + 1 == sent;
      // Only the true last fragment is repeated `copies` times; a value of 0 sends it not at all.
      for (int c = 0; c < (last ? reply.copies : 1); ++c) {
        WritePacket(p, cut);
      }
      // The rest is sent from a timer and this call returns; `ack_first` is cleared so the
      // acknowledgement is not sent again.
      if (i + 1 < sent && reply.fragment_gap.count() > 0) {
        auto timer = std::make_shared<asio::steady_timer>(conn_->strand(), reply.fragment_gap);
        timer->async_wait([self = shared_from_this(), timer, req, reply, i](std::error_code) {
          Reply rest = reply;
          rest.ack_first = false;
          self->Answer(req, rest, i + 1);
        });
        return;
      }
    }
  }

  // ---- bulk push ----

 public:
  // The wire bytes of one notification per record, enciphered as this
  // connection needs (strand only: the cipher is set by the handshake).
  Bytes EncodeEvents(const std::vector<Bytes>& records, uint32_t temperature) {
    // Each record gets its own sequence number, with the temperature in param2. The same bytes are
    // written for every batch, so sequence numbers repeat across batches.
    Bytes wire;
    for (const Bytes& record : records) {
      SimplePacket p = MakePacket(0, NextSeq(), Command::KX_CMD_NOTIFY_EVENT, 0, 0, temperature, record);
      if (!options_.tls && options_.encrypt && cipher_ != nullptr && handshake_done_) {
        p.Encrypt(*cipher_).IgnoreError();
      }
      p.Marshall(wire).IgnoreError();
    }
    return wire;
  }

  void StartPush(std::shared_ptr<const Bytes> batch, int64_t per_batch, int64_t batches, double rate) {
    {
      std::lock_guard lock(mu_);
      pushing_ = true;
    }
    // Start time and baseline count let PushNext pace this push alone.
    push_start_ = std::chrono::steady_clock::now();
    push_base_ = pushed_.load();
    PushNext(std::move(batch), per_batch, batches, rate);
  }

  void PushNext(std::shared_ptr<const Bytes> batch, int64_t per_batch, int64_t left, double rate) {
    // `left` counts the batches still to write; at zero, or after a write error, the push ends and
    // WaitPushed is woken.
    if (left <= 0) {
      std::lock_guard lock(mu_);
      pushing_ = false;
      cv_.notify_all();
      return;
    }
    auto self = shared_from_this();
    // Events are counted only after their batch's write has succeeded.
    conn_->Write(Bytes(*batch), [self, batch, per_batch, left, rate](absl::Status s) {
      if (!s.ok()) {
        return self->PushNext(batch, per_batch, 0, rate);
      }
      // The pace counts this push's events only, not those of earlier ones.
      const int64_t sent = self->pushed_.fetch_add(per_batch) + per_batch - self->push_base_;
      // A rate of zero or below writes the batches back to back without pacing.
      if (rate <= 0) {
        return self->PushNext(batch, per_batch, left - 1, rate);
      }
      // Example: 100 events per batch at 1000 per second: after the first batch `sent` is 100, so
      // the next write is due 0.1 s after the start.
      auto due = self->push_start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(static_cast<double>(sent) / rate));
      auto timer = std::make_shared<asio::steady_timer>(self->conn_->strand(), due);
      timer->async_wait([self, timer, batch, per_batch, left, rate](std::error_code) {
        self->PushNext(batch, per_batch, left - 1, rate);
      });
    });
  }

  testing::AssertionResult WaitPushed(milliseconds timeout) {
    std::unique_lock lock(mu_);
    // Returns as soon as `pushing_` is false, which PushNext sets when it ends.
    if (cv_.wait_for(lock, timeout, [&] { return !pushing_; })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "device " << options_.id << ": push not done after " << timeout.count()
                                       << " ms";
  }

  int64_t EventsPushed() const { return pushed_.load(); }

  // When the device is not connected, OnStrand drops the push that follows this call, so
  // `pushing_` stays true and WaitPushed times out.
  void MarkPushing() {
    std::lock_guard lock(mu_);
    pushing_ = true;
  }

 private:
  // Atomic because EventsPushed reads it from test threads while the strand adds to it.
  std::atomic<int64_t> pushed_{0};
  std::chrono::steady_clock::time_point push_start_;  // strand only
  int64_t push_base_ = 0;                              // strand only: pushed_ when the push started
  bool pushing_ = false;                               // under mu_

  const Options options_;
  proto::socket::io::IoPool& pool_;
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
  // Atomic because SendRequest takes numbers from test threads and EncodeEvents from the strand.
  std::atomic<uint32_t> own_seq_{0};
  std::function<void(const PacketHeader&)> on_response_;  // under mu_

  mutable std::mutex mu_;
  std::condition_variable cv_;
  ConnPtr conn_;  // set once
  std::vector<Received> received_;
  std::vector<Received> joined_;               // complete requests (recorded devices)
  Received joining_;                           // the request being joined
  RequestTally partial_tally_;                 // of the request being joined
  StreamDigest partial_digest_;                // of its payload so far
  std::map<Command, RequestTally> tallies_;    // complete requests per command
  // Index in `received_` of the first packet not yet consumed by Expect.
  size_t cursor_ = 0;
  bool ended_ = false;
  // Persistent replies per command; they lose to one-shot replies and responders.
  std::map<Command, Reply> scripts_;
  std::map<Command, std::deque<Reply>> once_;
  std::vector<uint32_t> wiegand_slaves_;    // registered (0x0701 adds, 0x0702 removes, 0x0703 reads)
  std::vector<uint32_t> wiegand_detected_;  // answered to 0x0700
  std::map<Command, Responder> responders_;
  // Filled by StoreBlock and SET_CONFIG requests, read by GET_CONFIG requests.
  std::map<BlockKey, Bytes> blocks_;
  UserStore users_;

  // Strand-confined.
  proto::socket::tcp::PacketParser parser_;
  std::shared_ptr<util::crypto::DefaultOrvelinCrypto> cipher_;
  bool handshake_done_ = false;
  bool paused_ = false;
  // True while a Fill is in flight.
  bool filling_ = false;
  uint64_t bytes_in_ = 0;  // every byte read so far
  struct Stall {
    uint64_t at;  // bytes_in_ at which reading stops
    milliseconds pause;
  };
  // Set by ArmStall and cleared once the pause starts.
  std::optional<Stall> stall_;
};

std::vector<std::string> SimDevice::StoredUserIDs() const { return impl_->StoredUserIDs(); }

std::optional<std::map<uint32_t, Bytes>> SimDevice::StoredUser(const std::string& id) const {
  return impl_->StoredUser(id);
}

SimDevice::SimDevice(Options options, proto::socket::io::IoPool* pool)
    : impl_(std::make_shared<Impl>(options, pool)) {}

// Closing here does not free the Impl at once: handlers still queued keep it alive until they run.
SimDevice::~SimDevice() { Close(); }

uint32_t SimDevice::id() const { return impl_->options().id; }

absl::Status SimDevice::Connect(uint16_t port) { return impl_->Connect(port); }

absl::StatusOr<uint16_t> SimDevice::Listen() { return impl_->Listen(); }

void SimDevice::Script(Command command, Reply reply) { impl_->Script(command, std::move(reply), false); }

void SimDevice::SetWiegandDetected(std::vector<uint32_t> ids) { impl_->SetWiegandDetected(std::move(ids)); }

void SimDevice::SetWiegandSlaves(std::vector<uint32_t> ids) { impl_->SetWiegandSlaves(std::move(ids)); }

std::vector<uint32_t> SimDevice::WiegandSlaves() const { return impl_->WiegandSlaves(); }

void SimDevice::OnResponse(std::function<void(const PacketHeader& header)> fn) {
  impl_->SetOnResponse(std::move(fn));
}

void SimDevice::ScriptOnce(Command command, Reply reply) { impl_->Script(command, std::move(reply), true); }

void SimDevice::Respond(Command command, Responder responder) {
  impl_->SetResponder(command, std::move(responder));
}

void SimDevice::StoreBlock(Command get_command, uint32_t device_id, uint32_t mask, Bytes data) {
  impl_->StoreBlock(get_command, device_id, mask, std::move(data));
}

std::optional<Bytes> SimDevice::StoredBlock(Command get_command, uint32_t device_id, uint32_t mask) const {
  return impl_->StoredBlock(get_command, device_id, mask);
}

// Only requests match, not responses with the same command, and only on a recorded device.
testing::AssertionResult SimDevice::ExpectCommand(Command command, milliseconds timeout, Received* out) {
  return impl_->Expect(
      [command](const Received& r) { return r.header.Command == command && !r.header.IsResponse(); }, timeout, out,
      proto::packet::String(command));
}

testing::AssertionResult SimDevice::ExpectPacket(const std::function<bool(const Received&)>& match,
                                                 milliseconds timeout, Received* out, const char* what) {
  return impl_->Expect(match, timeout, out, what);
}

testing::AssertionResult SimDevice::WaitClosed(milliseconds timeout) { return impl_->WaitClosed(timeout); }

std::vector<Received> SimDevice::ReceivedPackets() const { return impl_->ReceivedPackets(); }

std::vector<Received> SimDevice::JoinedRequests(Command command) const { return impl_->JoinedRequests(command); }

RequestTally SimDevice::Tally(Command command) const { return impl_->Tally(command); }

// Each fragment of a divided request counts on its own, since every packet is recorded separately.
size_t SimDevice::CountReceived(Command command) const {
  size_t n = 0;
  for (const auto& r : impl_->ReceivedPackets()) {
    n += r.header.Command == command && !r.header.IsResponse();
  }
  return n;
}

// The returned number lets a test match the gateway's response to this request.
uint16_t SimDevice::SendRequest(Command command, uint16_t code, uint32_t param1, uint32_t param2, Bytes payload) {
  uint16_t seq = impl_->NextSeq();
  SendRequestWithSeq(seq, command, code, param1, param2, std::move(payload));
  return seq;
}

void SimDevice::SendRequestWithSeq(uint16_t seq_no, Command command, uint16_t code, uint32_t param1, uint32_t param2,
                                   Bytes payload) {
  // The payload is moved into the task, which is dropped when the device is not connected.
  impl_->OnStrand([=, payload = std::move(payload)](Impl& d) {
    d.WritePacket(d.MakePacket(0, seq_no, command, code, param1, param2, payload));
  });
}

uint16_t SimDevice::SendKeepAlive() {
  // Param1 carries the current Unix time, as in the device's keep-alive answers.
  return SendRequest(Command::KX_CMD_KEEP_ALIVE, 0, static_cast<uint32_t>(std::time(nullptr)), 0);
}

uint16_t SimDevice::SendEvent(Bytes record, uint32_t temperature) {
  return SendRequest(Command::KX_CMD_NOTIFY_EVENT, 0, 0, temperature, std::move(record));
}

void SimDevice::PushEvents(const std::vector<Bytes>& records, uint32_t temperature, int64_t batches,
                           double events_per_second) {
  impl_->MarkPushing();  // WaitPushed waits even before the strand has started
  // The batch is encoded on the strand because the cipher the handshake sets is read there.
  impl_->OnStrand([records, temperature, batches, events_per_second](Impl& d) {
    auto batch = std::make_shared<const Bytes>(d.EncodeEvents(records, temperature));
    d.StartPush(std::move(batch), static_cast<int64_t>(records.size()), batches, events_per_second);
  });
}

testing::AssertionResult SimDevice::WaitPushed(milliseconds timeout) { return impl_->WaitPushed(timeout); }

int64_t SimDevice::EventsPushed() const { return impl_->EventsPushed(); }

void SimDevice::SendResponse(uint16_t seq_no, Command command, uint16_t code, uint32_t param1, uint32_t param2,
                             Bytes payload) {
  impl_->OnStrand([=, payload = std::move(payload)](Impl& d) {
    d.WritePacket(d.MakePacket(proto::packet::kFlagResponse, seq_no, command, code, param1, param2, payload));
  });
}

void SimDevice::SendRaw(Bytes bytes) {
  impl_->OnStrand([bytes = std::move(bytes)](Impl& d) mutable { d.WriteRaw(std::move(bytes), false); });
}

void SimDevice::SendGarbage(size_t size) {
  // Seeded with the size, so the same size always gives the same bytes.
  std::mt19937 rng(static_cast<uint32_t>(size));
  Bytes bytes(size);
  for (auto& b : bytes) {
    b = static_cast<uint8_t>(rng() % 0x7B);  // below '{': never part of a start code
  }
  SendRaw(std::move(bytes));
}

void SimDevice::CloseMidPacket() {
  impl_->OnStrand([](Impl& d) {
    Bytes wire;
    // A 48-byte event is framed in plain, then half of its wire bytes are written before the
    // close, so the peer sees a truncated packet.
    d.MakePacket(0, d.NextSeq(), Command::KX_CMD_NOTIFY_EVENT, 0, 0, 0, Bytes(48, 7)).Marshall(wire).IgnoreError();
    wire.resize(wire.size() / 2);
    d.WriteRaw(std::move(wire), true);
  });
}

void SimDevice::StopReading() {
  impl_->OnStrand([](Impl& d) { d.SetPaused(true); });
}

void SimDevice::StallReading(uint64_t after_bytes, milliseconds pause) {
  // `after_bytes` is counted from the bytes read when the task runs on the strand, not from the
  // moment of this call.
  impl_->OnStrand([after_bytes, pause](Impl& d) { d.ArmStall(after_bytes, pause); });
}

void SimDevice::ResumeReading() {
  impl_->OnStrand([](Impl& d) { d.SetPaused(false); });
}

void SimDevice::Close() {
  // Safe to call from any thread and more than once; it does nothing before a connection exists.
  if (ConnPtr conn = impl_->Conn()) {
    conn->Close("simulated device closes");
  }
}

}  // namespace simdev
