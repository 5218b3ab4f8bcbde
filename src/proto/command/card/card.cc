/*
 * Decodes scan replies by their declared size and seals smart-card records with two CRC16-CCITT
 * checksums. It runs the scan, write and erase rows through the transport, and passes blacklist
 * deletes to the shared record-list layer. Write seals the record before it is encoded into the
 * payload, because the checksums cover the encoded bytes.
 */
#include "proto/command/card/card.h"

#include <algorithm>

#include "proto/socket/connection/connection.h"
#include "util/conv/bytes.h"
#include "util/crc/crc.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::command::card {
namespace {

using packet::CommandArgs;
using proto::packet::SharedBytes;

// Header bytes: the two checksums, then what HDRCRC covers.
constexpr size_t kCardCRCOffset = 2;
constexpr size_t kHeaderSize = util::conv::WireSize<data::KXSmartCardHeader>();
// CardCRC covers bytes 4 to 1655, past both checksums; HDRCRC covers bytes 2 to 15, which include
// CardCRC.
constexpr size_t kCardCRCStart = 4;

}  // namespace

absl::StatusOr<data::KXCard> DecodeScanReply(uint32_t payload_size, std::span<const uint8_t> payload) {
  data::KXCard card;
  // The declared size alone chooses the kind: 34 is a CSN card, 1656 a smart card, and 100 is
  // refused.
  if (payload_size == data::kCSNCardSize) {
    card.IsSmartCard = 0;
  } else if (payload_size == data::kSmartCardSize) {
    card.IsSmartCard = 1;
  } else {
    return util::err::Error("Invalid card data");
  }
  // A payload shorter than its declared size leaves the rest of Data zero; one longer than 1656
  // bytes is cut off.
  const size_t n = std::min(payload.size(), card.Data.size());
  std::copy_n(payload.begin(), n, card.Data.begin());
  return card;
}

std::vector<uint8_t> SealSmartCard(data::KXSmartCardData& card) {
  std::vector<uint8_t> bytes = util::conv::ToBytes(card);
  // CardCRC has to come first, because HDRCRC's 14 bytes (2 to 15 of the 16-byte header) contain
  // it.
  card.Header.CardCRC = util::crc::ComputeCRC16CCITT(std::span(bytes).subspan(kCardCRCStart));
  // Patching the encoded buffer keeps it equal to the updated record without encoding it again.
  bytes[kCardCRCOffset] = static_cast<uint8_t>(card.Header.CardCRC);
  bytes[kCardCRCOffset + 1] = static_cast<uint8_t>(card.Header.CardCRC >> 8);
  card.Header.HDRCRC =
      util::crc::ComputeCRC16CCITT(std::span(bytes).subspan(kCardCRCOffset, kHeaderSize - kCardCRCOffset));
  bytes[0] = static_cast<uint8_t>(card.Header.HDRCRC);
  bytes[1] = static_cast<uint8_t>(card.Header.HDRCRC >> 8);
  return bytes;
}

absl::StatusOr<data::KXCard> DefaultCardHandler::Scan(const ConnPtr& conn, uint32_t device_id) {
  packet::CommandResult r = packet::Execute(async_handler_, conn, device_id, rows::kScanCard, {});
  if (!r.ok()) {
    return r.status();
  }
  // The header's PayloadSize, not the received data's length, is what DecodeScanReply judges.
  const uint32_t payload_size = r->packet().Header.PayloadSize;
  absl::StatusOr<data::KXCard> card = DecodeScanReply(payload_size, r->data);
  if (!card.ok()) {
    conn->Log().WithField("payloadSize", payload_size).Errorf("%s", util::fmt::V(card.status()));
  }
  return card;
}

absl::Status DefaultCardHandler::Write(const ConnPtr& conn, uint32_t device_id, data::KXSmartCardData& card) {
  CommandArgs args;
  // Sealing updates the caller's record in place, so after the call it holds the checksums that
  // were sent.
  args.payload = SharedBytes(SealSmartCard(card));
  return packet::Execute(async_handler_, conn, device_id, rows::kWriteCard, args).status();
}

absl::Status DefaultCardHandler::Erase(const ConnPtr& conn, uint32_t device_id) {
  return packet::Execute(async_handler_, conn, device_id, rows::kEraseCard, {}).status();
}

DefaultCardHandler& GetCardHandler() {
  static auto* handler = new DefaultCardHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::card

namespace proto::command::card {

absl::Status DefaultCardHandler::DeleteBlacklist(const ConnPtr& conn, uint32_t device_id,
                                                 std::span<const data::KXBlacklist> items) {
  return lists_.Delete(conn, device_id, kBlacklistKind.list, recordlist::IdListArgs(items));
}

std::vector<DeviceError> DefaultCardHandler::DeleteBlacklistMulti(const ConnTable& targets,
                                                                  std::span<const data::KXBlacklist> items) {
  // An empty target table returns no errors and sends nothing.
  if (targets.empty()) {
    return {};
  }
  return lists_.DeleteMulti(targets, kBlacklistKind.list, recordlist::IdListArgs(items));
}

}  // namespace proto::command::card
