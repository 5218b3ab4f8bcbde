#pragma once

// The requests a device hands to a server for a decision: verify a card or a
// user ID, identify a fingerprint template, check global anti-passback for one
// or two users, fetch the phrase to show for a user. KXServerRequest is an
// in-memory record, never written to a device; DecodeRequest makes one from
// the packet a device sent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "absl/status/statusor.h"
#include "proto/packet/packet.h"

namespace proto::command::server::data {

using Bytes = std::vector<uint8_t>;

// The numbers of the API enumeration ruvo.server.RequestType.
enum class RequestType : uint8_t { kVerify = 1, kIdentify = 2, kAPB = 3, kUserPhrase = 4 };

// A global anti-passback request carries each user ID in this many bytes.
inline constexpr size_t kAPBUserIDSize = 32;

struct KXVerifyRequest {
  bool IsCard = false;
  uint8_t CardType = 0;  // the device card type numbers (ruvo.card.Type)
  Bytes Data;            // card data when IsCard, else the user ID, NUL-padded
  bool operator==(const KXVerifyRequest&) const = default;
};

struct KXIdentifyRequest {
  uint32_t TemplateFormat = 0;  // ruvo.finger.TemplateFormat
  Bytes Data;                   // the fingerprint template
  bool operator==(const KXIdentifyRequest&) const = default;
};

struct KXAPBRequest {
  bool IsDual = false;
  // At least kAPBUserIDSize bytes: the first user ID, NUL-padded, then, when
  // IsDual, the second user's ID.
  Bytes Data;
  bool operator==(const KXAPBRequest&) const = default;
};

struct KXUserPhraseRequest {
  Bytes UserID;  // NUL-padded
  bool operator==(const KXUserPhraseRequest&) const = default;
};

struct KXServerRequest {
  RequestType ReqType = RequestType::kVerify;
  uint32_t DeviceID = 0;
  uint32_t SeqNO = 0;  // the request packet's SequenceNO, which the answer carries
  // Exactly the one that matches ReqType is present.
  std::optional<KXVerifyRequest> VerifyReq;
  std::optional<KXIdentifyRequest> IdentifyReq;
  std::optional<KXAPBRequest> APBReq;
  std::optional<KXUserPhraseRequest> UserPhraseReq;
  bool operator==(const KXServerRequest&) const = default;
};

// Decodes a matching request (0x2010 verify, 0x2011 identify, 0x2012 global
// anti-passback, 0x2014 user phrase) from its header and payload. The request
// data is the payload's first PayloadSize bytes: a payload deciphered on
// plain TCP keeps the cipher's zero padding, which is not part of it.
// Errors: another command, "Server matching <command> is not supported"; an
// anti-passback request with fewer than 32 bytes, "Invalid APB request: <n>
// bytes < 32".
absl::StatusOr<KXServerRequest> DecodeRequest(const proto::packet::SimplePacket& packet);

}  // namespace proto::command::server::data
