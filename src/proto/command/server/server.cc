/*
 * Connects device matching requests to a single subscribed client and sends that client's verdicts
 * back. HandleRequest decodes a packet and passes it, through the Request operation of its kind,
 * to Offer. Offer copies the current queue under chan_mu_, then sends outside the lock, counting
 * parked sends in a shared atomic and noting every drop in warnings coalesced by cause, kind and
 * device. Subscribe creates the queue. Both Unsubscribe forms close it and then flush the drop
 * reports still pending. The Respond operations build a response header and wait in SendResponse
 * until the transport reports the write.
 */
#include "proto/command/server/server.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "proto/socket/io/await.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/coalesce.h"
#include "util/log/log.h"

namespace proto::command::server {

namespace {

using proto::packet::Command;
using proto::packet::PacketHeader;
using proto::packet::SharedBytes;
using proto::packet::SimplePacket;

// `name` ("Verify", "Identify", "APB", "UserPhrase") is for the trace line.
absl::Status SendResponse(packet::CmdPacketHandler& handler, const ConnPtr& conn, const char* name, Command command,
                          uint32_t device_id, uint16_t seq_no, int32_t err_code, uint32_t param1,
                          SharedBytes payload) {
  // The Code field is 16 bits, so err_code keeps only its low half: -1 becomes 0xFFFF. The payload
  // size is taken after the payload is built, so an empty payload gives size 0.
  const PacketHeader header = PacketHeader::Make(device_id, proto::packet::kFlagResponse, seq_no, 0, 1,
                                                 static_cast<uint32_t>(payload.size()),
                                                 static_cast<uint16_t>(err_code), command, param1, 0);
  util::log::TraceLogger.Printf("%s response: %s", name, util::fmt::PlusV(header));
  SimplePacket response(header, std::move(payload));
  // The lambda captures `response` and `handler` by reference. This relies on Await not returning
  // before `done` has delivered the transport's status.
  return socket::io::Await<absl::Status>([&](std::function<void(absl::Status)> done) {
    handler.SendRespPacket(conn, std::move(response), std::move(done));
  });
}

// The user record of an answer: the outer PayloadHeader, then the sections;
// nothing without a user.
SharedBytes UserPayload(const user::data::KXUserInfo* user) {
  if (user == nullptr) {
    return {};
  }
  // The first kSize bytes are reserved for the outer header. Marshall writes the record into `out`
  // and returns that header, which is then serialized and copied over the reserved bytes.
  std::vector<uint8_t> out(proto::packet::PayloadHeader::kSize);
  const proto::packet::PayloadHeader outer = user->Marshall(out);
  std::vector<uint8_t> head;
  outer.AppendTo(head);
  std::copy(head.begin(), head.end(), out.begin());
  return SharedBytes(std::move(out));
}

// What the request of each kind (in RequestType order) asks for, in the drop
// texts.
constexpr std::string_view kWhat[] = {"verify", "identify", "check APB", "get user phrase"};

// RequestType numbers start at 1, so kVerify (1) maps to kWhat[0] "verify" and kUserPhrase (4)
// maps to kWhat[3] "get user phrase". Any other value would index outside the table.
std::string_view What(data::RequestType kind) { return kWhat[static_cast<int>(kind) - 1]; }

}  // namespace

// The drop warnings, coalesced per cause, request kind and device: one
// subscriber at a time takes every request, so a stalled or absent
// subscriber drops every request of every device; each device's first drop
// of a kind is written at once, whatever other devices drop.
struct DefaultServerHandler::DropWarnings {
  // kCauses is not a cause: it is the count that sizes the slot table.
  enum Cause { kNoChannel, kTooMany, kClosed, kCauses };
  using Warning = util::log::CoalescedWarningPerKey<util::log::NoDetail>;

  DropWarnings() {
    // One coalescer is made per cause and kind, 3 × 4 = 12 in all. Each keys its counts by device
    // ID and reports through Write with its own cause and text, so each lambda captures only plain
    // values.
    for (int cause = 0; cause < kCauses; ++cause) {
      for (size_t k = 0; k < std::size(kWhat); ++k) {
        slots[cause][k] = std::make_unique<Warning>(
            [cause, what = kWhat[k]](uint64_t device_id, util::log::NoDetail, int64_t count) {
              Write(static_cast<Cause>(cause), what, static_cast<uint32_t>(device_id), count);
            });
      }
    }
  }

  // Indexed the same way as What: kind minus one.
  Warning& At(Cause cause, data::RequestType kind) { return *slots[cause][static_cast<int>(kind) - 1]; }

  void Note(Cause cause, data::RequestType kind, uint32_t device_id) { At(cause, kind).Note(device_id, {}); }
  // The drops of `cause` not yet reported, of every kind and device: the
  // cause is over.
  void Flush(Cause cause) {
    for (auto& slot : slots[cause]) {
      slot->Flush();
    }
  }

  // `count` is the number of drops folded into this line and is attached to the entry with the
  // device ID.
  static void Write(Cause cause, std::string_view what, uint32_t device_id, int64_t count) {
    const util::log::Entry entry = util::log::WithCount(util::log::WithDevID(device_id), count);
    switch (cause) {
      case kNoChannel:
        entry.Warningf("No server channel to %s", what);
        break;
      case kTooMany:
        entry.Warningf("Too many server requests wait for the subscriber: drop the request to %s", what);
        break;
      // Covers kClosed, the only other cause Note is called with.
      default:
        entry.Warningf("The server channel is closed: drop the request to %s", what);
        break;
    }
  }

  std::unique_ptr<Warning> slots[kCauses][std::size(kWhat)];
};

// Decoding failures are coalesced per device and written through util::log::WriteDeviceError.
DefaultServerHandler::DefaultServerHandler(packet::CmdPacketHandler& packet_handler)
    : packet_handler_(packet_handler),
      drops_(std::make_shared<DropWarnings>()),
      decode_errors_(util::log::WriteDeviceError) {}

DefaultServerHandler::~DefaultServerHandler() = default;

absl::Status DefaultServerHandler::HandleRequest(const SimplePacket& packet) {
  absl::StatusOr<KXServerRequest> req = data::DecodeRequest(packet);
  // Without a decoded request, the failure is keyed by the sending device's header ID.
  if (!req.ok()) {
    // A device can send any number of these.
    decode_errors_.Note(packet.Header.DeviceID, req.status());
    return req.status();
  }
  const uint32_t device_id = req->DeviceID;
  // The record keeps the sequence number in 32 bits, but the response header takes 16, so it is
  // narrowed once here and reused for the Request call.
  const auto seq_no = static_cast<uint16_t>(req->SeqNO);
  switch (req->ReqType) {
    case data::RequestType::kVerify:
      return RequestVerify(device_id, seq_no, std::move(*req->VerifyReq));
    case data::RequestType::kIdentify:
      return RequestIdentify(device_id, seq_no, std::move(*req->IdentifyReq));
    case data::RequestType::kAPB:
      return RequestAPB(device_id, seq_no, std::move(*req->APBReq));
    case data::RequestType::kUserPhrase:
      return RequestUserPhrase(device_id, seq_no, std::move(*req->UserPhraseReq));
  }
  // Reached only when ReqType holds a value outside the four enumerators.
  return absl::OkStatus();
}

absl::Status DefaultServerHandler::RequestAPB(uint32_t device_id, uint16_t seq_no, KXAPBRequest req) {
  KXServerRequest r{.ReqType = data::RequestType::kAPB, .DeviceID = device_id, .SeqNO = seq_no};
  r.APBReq = std::move(req);
  return Offer(std::move(r));
}

absl::Status DefaultServerHandler::RequestIdentify(uint32_t device_id, uint16_t seq_no, KXIdentifyRequest req) {
  KXServerRequest r{.ReqType = data::RequestType::kIdentify, .DeviceID = device_id, .SeqNO = seq_no};
  r.IdentifyReq = std::move(req);
  return Offer(std::move(r));
}

absl::Status DefaultServerHandler::RequestUserPhrase(uint32_t device_id, uint16_t seq_no, KXUserPhraseRequest req) {
  KXServerRequest r{.ReqType = data::RequestType::kUserPhrase, .DeviceID = device_id, .SeqNO = seq_no};
  r.UserPhraseReq = std::move(req);
  return Offer(std::move(r));
}

absl::Status DefaultServerHandler::RequestVerify(uint32_t device_id, uint16_t seq_no, KXVerifyRequest req) {
  KXServerRequest r{.ReqType = data::RequestType::kVerify, .DeviceID = device_id, .SeqNO = seq_no};
  r.VerifyReq = std::move(req);
  return Offer(std::move(r));
}

absl::Status DefaultServerHandler::Offer(KXServerRequest req) {
  const data::RequestType kind = req.ReqType;
  const std::string_view what = What(kind);
  // The copied shared_ptr keeps the queue alive after the lock is released, even if Unsubscribe
  // clears server_ch_ in the meantime. The queue then refuses the send itself.
  std::shared_ptr<ServerQueue> queue;
  {
    absl::MutexLock lock(&chan_mu_);
    queue = server_ch_;
  }
  if (queue == nullptr) {
    drops_->Note(DropWarnings::kNoChannel, kind, req.DeviceID);
    return util::err::Error(absl::StrCat("No server channel to ", std::string(what)));
  }
  // Every offer counts while it is in flight; one that finds room completes
  // inside AsyncSend, so the count is, in effect, the requests parked.
  if (parked_->fetch_add(1) >= kMaxParkedRequests) {
    parked_->fetch_sub(1);
    drops_->Note(DropWarnings::kTooMany, kind, req.DeviceID);
    return util::err::Error(
        absl::StrCat("Too many server requests wait for the subscriber: drop the request to ", std::string(what)));
  }
  const uint32_t device_id = req.DeviceID;
  // The completion holds its own copies of the counter and the warnings because it may run after
  // this call has returned. It runs with `accepted` false when the queue closes before taking the
  // request, and that drop is reported under kClosed.
  queue->AsyncSend(std::move(req), [parked = parked_, drops = drops_, device_id, kind](bool accepted) {
    parked->fetch_sub(1);
    if (!accepted) {
      drops->Note(DropWarnings::kClosed, kind, device_id);
    }
  });
  return absl::OkStatus();
}

absl::Status DefaultServerHandler::RespondAPB(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no,
                                              int32_t err_code, uint32_t zone_id) {
  // The zone ID travels in Param1, and the response has no payload.
  return SendResponse(packet_handler_, conn, "APB", Command::KX_CMD_CHECK_APB_VIOLATION, device_id, seq_no, err_code,
                      zone_id, {});
}

absl::Status DefaultServerHandler::RespondUserPhrase(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no,
                                                     int32_t err_code, std::string_view phrase) {
  return SendResponse(packet_handler_, conn, "UserPhrase", Command::KX_CMD_QUERY_USER_PHRASE, device_id, seq_no,
                      err_code, 0, SharedBytes(std::vector<uint8_t>(phrase.begin(), phrase.end())));
}

absl::Status DefaultServerHandler::RespondIdentify(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no,
                                                   int32_t err_code, const user::data::KXUserInfo* user) {
  return SendResponse(packet_handler_, conn, "Identify", Command::KX_CMD_SERVER_IDENTIFY, device_id, seq_no, err_code,
                      user != nullptr ? 1 : 0, UserPayload(user));
}

absl::Status DefaultServerHandler::RespondVerify(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no,
                                                 int32_t err_code, const user::data::KXUserInfo* user) {
  return SendResponse(packet_handler_, conn, "Verify", Command::KX_CMD_SERVER_VERIFY, device_id, seq_no, err_code,
                      user != nullptr ? 1 : 0, UserPayload(user));
}

absl::StatusOr<std::shared_ptr<ServerQueue>> DefaultServerHandler::Subscribe(int64_t queue_size) {
  if (queue_size < 0) {
    // Checked before the lock is taken. The status is InvalidArgument, with no queue made.
    return absl::InvalidArgumentError(absl::StrFormat("Invalid queue size: %d", queue_size));
  }
  absl::MutexLock lock(&chan_mu_);
  // The existing subscription is left in place. The caller must unsubscribe before subscribing
  // again.
  if (server_ch_ != nullptr) {
    absl::Status err = util::err::Error("Server channel is already subscribed. Unsubscribe it first");
    util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
    return err;
  }
  util::log::InfoLogger.Printf("Create the server channel");
  // A size of 0 makes a hand-over queue in which a request waits for a reader.
  server_ch_ = std::make_shared<ServerQueue>(static_cast<size_t>(queue_size));
  // The no-channel cause ends once a queue exists, so its pending counts are reported now.
  drops_->Flush(DropWarnings::kNoChannel);
  return server_ch_;
}

void DefaultServerHandler::Unsubscribe() {
  std::shared_ptr<ServerQueue> queue;
  {
    absl::MutexLock lock(&chan_mu_);
    queue = std::move(server_ch_);
    server_ch_ = nullptr;
    if (queue != nullptr) {
      util::log::InfoLogger.Printf("Close the server channel");
    }
  }
  // Closing runs the reader's and parked senders' completions: never under
  // chan_mu_.
  if (queue != nullptr) {
    queue->Close();
    // Flushed after Close because closing runs the parked completions, which note their kClosed
    // drops first. Those drops are then included in this report.
    SettleEnded();
  }
}

void DefaultServerHandler::SettleEnded() {
  drops_->Flush(DropWarnings::kTooMany);
  drops_->Flush(DropWarnings::kClosed);
}

void DefaultServerHandler::Unsubscribe(const std::shared_ptr<ServerQueue>& own) {
  {
    absl::MutexLock lock(&chan_mu_);
    // Only the caller's own queue is forgotten. A later subscription stays current, but `own` is
    // still closed below.
    if (own != nullptr && server_ch_ == own) {
      server_ch_ = nullptr;
      util::log::InfoLogger.Printf("Close the server channel");
    }
  }
  if (own != nullptr) {
    own->Close();
    SettleEnded();
  }
}

bool DefaultServerHandler::HasSubscriber() {
  absl::MutexLock lock(&chan_mu_);
  return server_ch_ != nullptr;
}

std::shared_ptr<DefaultServerHandler> GetServerHandler() {
  // The shared_ptr is itself heap-allocated and never freed, so the handler lives until the
  // process ends. Each caller gets a copy that shares ownership.
  static auto* const handler = new std::shared_ptr<DefaultServerHandler>(
      std::make_shared<DefaultServerHandler>(packet::GetCmdPacketHandler()));
  return *handler;
}

}  // namespace proto::command::server
