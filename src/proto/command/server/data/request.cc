/*
 * Turns a matching request packet from a device into a KXServerRequest. The header's Command picks
 * the request kind, Param1 and Param2 carry its flags, and the payload bytes become the request
 * data, copied once and then moved into the single optional that matches the kind. The header's
 * DeviceID and SequenceNO are carried over so the answer can be addressed back.
 */
#include "proto/command/server/data/request.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "util/err/error.h"

namespace proto::command::server::data {

using proto::packet::Command;

absl::StatusOr<KXServerRequest> DecodeRequest(const proto::packet::SimplePacket& packet) {
  const proto::packet::PacketHeader& h = packet.Header;
  const auto bytes = packet.Payload();
  Bytes data(bytes.begin(), bytes.end());

  KXServerRequest req;
  req.DeviceID = h.DeviceID;
  req.SeqNO = h.SequenceNO;
  switch (h.Command) {
    case Command::KX_CMD_SERVER_VERIFY:
      req.ReqType = RequestType::kVerify;
      // Param1 0 means card data, and any other value means a user ID. Only the low byte of Param2
      // is the card type, so Param2 0x0103 gives CardType 0x03.
      req.VerifyReq = KXVerifyRequest{
          .IsCard = h.Param1 == 0, .CardType = static_cast<uint8_t>(h.Param2 & 0xFF), .Data = std::move(data)};
      return req;
    case Command::KX_CMD_SERVER_IDENTIFY:
      req.ReqType = RequestType::kIdentify;
      req.IdentifyReq = KXIdentifyRequest{.TemplateFormat = h.Param1, .Data = std::move(data)};
      return req;
    case Command::KX_CMD_CHECK_APB_VIOLATION:
      // The request must hold at least the first user ID. For example, a 20-byte payload fails
      // with "Invalid APB request: 20 bytes < 32".
      if (data.size() < kAPBUserIDSize) {
        return util::err::Error(absl::StrCat("Invalid APB request: ", data.size(), " bytes < ", kAPBUserIDSize));
      }
      req.ReqType = RequestType::kAPB;
      // Only Param2 1 marks a two-user request.
      req.APBReq = KXAPBRequest{.IsDual = h.Param2 == 1, .Data = std::move(data)};
      return req;
    case Command::KX_CMD_QUERY_USER_PHRASE:
      req.ReqType = RequestType::kUserPhrase;
      // The whole payload is taken as the user ID, and its length is not checked.
      req.UserPhraseReq = KXUserPhraseRequest{.UserID = std::move(data)};
      return req;
    default:
      return util::err::Error(
          absl::StrCat("Server matching ", proto::packet::String(h.Command), " is not supported"));
  }
}

}  // namespace proto::command::server::data
