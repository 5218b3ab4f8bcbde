#include "proto/command/server/server.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "proto/socket/io/await.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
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
  const PacketHeader header = PacketHeader::Make(device_id, proto::packet::kFlagResponse, seq_no, 0, 1,
                                                 static_cast<uint32_t>(payload.size()),
                                                 static_cast<uint16_t>(err_code), command, param1, 0);
  util::log::TraceLogger.Printf("%s response: %s", name, util::fmt::PlusV(header));
  SimplePacket response(header, std::move(payload));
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
  std::vector<uint8_t> out(proto::packet::PayloadHeader::kSize);
  const proto::packet::PayloadHeader outer = user->Marshall(out);
  std::vector<uint8_t> head;
  outer.AppendTo(head);
  std::copy(head.begin(), head.end(), out.begin());
  return SharedBytes(std::move(out));
}

}  // namespace

absl::Status DefaultServerHandler::HandleRequest(const SimplePacket& packet) {
  absl::StatusOr<KXServerRequest> req = data::DecodeRequest(packet);
  if (!req.ok()) {
    util::log::ErrorLogger.Printf("%s", util::fmt::V(req.status()));
    return req.status();
  }
  const uint32_t device_id = req->DeviceID;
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
  return absl::OkStatus();
}

absl::Status DefaultServerHandler::RequestAPB(uint32_t device_id, uint16_t seq_no, KXAPBRequest req) {
  KXServerRequest r{.ReqType = data::RequestType::kAPB, .DeviceID = device_id, .SeqNO = seq_no};
  r.APBReq = std::move(req);
  return Offer(std::move(r), "check APB");
}

absl::Status DefaultServerHandler::RequestIdentify(uint32_t device_id, uint16_t seq_no, KXIdentifyRequest req) {
  KXServerRequest r{.ReqType = data::RequestType::kIdentify, .DeviceID = device_id, .SeqNO = seq_no};
  r.IdentifyReq = std::move(req);
  return Offer(std::move(r), "identify");
}

absl::Status DefaultServerHandler::RequestUserPhrase(uint32_t device_id, uint16_t seq_no, KXUserPhraseRequest req) {
  KXServerRequest r{.ReqType = data::RequestType::kUserPhrase, .DeviceID = device_id, .SeqNO = seq_no};
  r.UserPhraseReq = std::move(req);
  return Offer(std::move(r), "get user phrase");
}

absl::Status DefaultServerHandler::RequestVerify(uint32_t device_id, uint16_t seq_no, KXVerifyRequest req) {
  KXServerRequest r{.ReqType = data::RequestType::kVerify, .DeviceID = device_id, .SeqNO = seq_no};
  r.VerifyReq = std::move(req);
  return Offer(std::move(r), "verify");
}

absl::Status DefaultServerHandler::Offer(KXServerRequest req, std::string_view what) {
  std::shared_ptr<ServerQueue> queue;
  {
    absl::MutexLock lock(&chan_mu_);
    queue = server_ch_;
  }
  if (queue == nullptr) {
    absl::Status err = util::err::Error(absl::StrCat("No server channel to ", std::string(what)));
    util::log::WarningLogger.Printf("%s", util::fmt::V(err));
    return err;
  }
  // Every offer counts while it is in flight; one that finds room completes
  // inside AsyncSend, so the count is, in effect, the requests parked.
  if (parked_->fetch_add(1) >= kMaxParkedRequests) {
    parked_->fetch_sub(1);
    absl::Status err = util::err::Error(
        absl::StrCat("Too many server requests wait for the subscriber: drop the request to ", std::string(what)));
    util::log::WithDevID(req.DeviceID).Warningf("%s", util::fmt::V(err));
    return err;
  }
  const uint32_t device_id = req.DeviceID;
  queue->AsyncSend(std::move(req), [parked = parked_, device_id, what = std::string(what)](bool accepted) {
    parked->fetch_sub(1);
    if (!accepted) {
      util::log::WithDevID(device_id).Warningf("The server channel is closed: drop the request to %s", what);
    }
  });
  return absl::OkStatus();
}

absl::Status DefaultServerHandler::RespondAPB(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no,
                                              int32_t err_code, uint32_t zone_id) {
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
    return absl::InvalidArgumentError(absl::StrFormat("Invalid queue size: %d", queue_size));
  }
  absl::MutexLock lock(&chan_mu_);
  if (server_ch_ != nullptr) {
    absl::Status err = util::err::Error("Server channel is already subscribed. Unsubscribe it first");
    util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
    return err;
  }
  util::log::InfoLogger.Printf("Create the server channel");
  server_ch_ = std::make_shared<ServerQueue>(static_cast<size_t>(queue_size));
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
  }
}

void DefaultServerHandler::Unsubscribe(const std::shared_ptr<ServerQueue>& own) {
  {
    absl::MutexLock lock(&chan_mu_);
    if (own != nullptr && server_ch_ == own) {
      server_ch_ = nullptr;
      util::log::InfoLogger.Printf("Close the server channel");
    }
  }
  if (own != nullptr) {
    own->Close();
  }
}

bool DefaultServerHandler::HasSubscriber() {
  absl::MutexLock lock(&chan_mu_);
  return server_ch_ != nullptr;
}

std::shared_ptr<DefaultServerHandler> GetServerHandler() {
  static auto* const handler = new std::shared_ptr<DefaultServerHandler>(
      std::make_shared<DefaultServerHandler>(packet::GetCmdPacketHandler()));
  return *handler;
}

}  // namespace proto::command::server
