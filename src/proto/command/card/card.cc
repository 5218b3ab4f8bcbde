#include "proto/command/card/card.h"

#include <algorithm>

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
constexpr size_t kCardCRCStart = 4;

}  // namespace

absl::StatusOr<data::KXCard> DecodeScanReply(uint32_t payload_size, std::span<const uint8_t> payload) {
  data::KXCard card;
  if (payload_size == data::kCSNCardSize) {
    card.IsSmartCard = 0;
  } else if (payload_size == data::kSmartCardSize) {
    card.IsSmartCard = 1;
  } else {
    return util::err::Error("Invalid card data");
  }
  const size_t n = std::min(payload.size(), card.Data.size());
  std::copy_n(payload.begin(), n, card.Data.begin());
  return card;
}

std::vector<uint8_t> SealSmartCard(data::KXSmartCardData& card) {
  std::vector<uint8_t> bytes = util::conv::ToBytes(card);
  card.Header.CardCRC = util::crc::ComputeCRC16CCITT(std::span(bytes).subspan(kCardCRCStart));
  bytes[kCardCRCOffset] = static_cast<uint8_t>(card.Header.CardCRC);
  bytes[kCardCRCOffset + 1] = static_cast<uint8_t>(card.Header.CardCRC >> 8);
  card.Header.HDRCRC =
      util::crc::ComputeCRC16CCITT(std::span(bytes).subspan(kCardCRCOffset, kHeaderSize - kCardCRCOffset));
  bytes[0] = static_cast<uint8_t>(card.Header.HDRCRC);
  bytes[1] = static_cast<uint8_t>(card.Header.HDRCRC >> 8);
  return bytes;
}

absl::StatusOr<data::KXCard> DefaultCardHandler::Scan(const ConnPtr& conn, uint32_t device_id) {
  packet::CommandResult r = packet::Execute(asyncHandler_, conn, device_id, rows::kScanCard, {});
  if (!r.ok()) {
    return r.status();
  }
  const uint32_t payload_size = r->packet().Header.PayloadSize;
  absl::StatusOr<data::KXCard> card = DecodeScanReply(payload_size, r->data);
  if (!card.ok()) {
    conn->Log().WithField("payloadSize", payload_size).Errorf("%s", util::fmt::V(card.status()));
  }
  return card;
}

absl::Status DefaultCardHandler::Write(const ConnPtr& conn, uint32_t device_id, data::KXSmartCardData& card) {
  CommandArgs args{.payload = SharedBytes(SealSmartCard(card))};
  return packet::Execute(asyncHandler_, conn, device_id, rows::kWriteCard, args).status();
}

absl::Status DefaultCardHandler::Erase(const ConnPtr& conn, uint32_t device_id) {
  return packet::Execute(asyncHandler_, conn, device_id, rows::kEraseCard, {}).status();
}

DefaultCardHandler& GetCardHandler() {
  static auto* handler = new DefaultCardHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::card

namespace proto::command::card {
namespace {

packet::CommandArgs ItemArgs(std::span<const data::KXBlacklist> items) {
  std::vector<uint8_t> bytes;
  bytes.reserve(items.size() * util::conv::WireSize<data::KXBlacklist>());
  util::conv::Writer w(bytes);
  for (const data::KXBlacklist& item : items) {
    util::conv::Encode(w, item);
  }
  return packet::CommandArgs{.param1 = static_cast<uint32_t>(items.size()),
                             .payload = proto::packet::SharedBytes(std::move(bytes))};
}

std::vector<DeviceError> RunMulti(packet::AsyncCmdHandler& handler, const ConnTable& targets,
                                  const packet::DeviceCommand& row, packet::CommandArgs args) {
  if (targets.empty()) {
    return {};
  }
  return multi::DefaultMultiCommandHandler(multi::CommandConverter(handler, row, std::move(args))).Handle(targets);
}

}  // namespace

absl::StatusOr<std::vector<data::KXBlacklist>> DecodeBlacklist(std::span<const uint8_t> bytes) {
  std::vector<data::KXBlacklist> items;
  items.reserve(bytes.size() / util::conv::WireSize<data::KXBlacklist>());
  util::conv::Reader r(bytes);
  while (r.ok() && r.remaining() > 0) {
    data::KXBlacklist item;
    util::conv::Decode(r, item);
    items.push_back(item);
  }
  if (!r.ok()) {
    return util::err::Wrap(r.status(), "Invalid blacklist item");
  }
  return items;
}

absl::StatusOr<std::vector<data::KXBlacklist>> DefaultCardHandler::GetBlacklist(const ConnPtr& conn,
                                                                                uint32_t device_id) {
  packet::CommandResult r = packet::Execute(asyncHandler_, conn, device_id, rows::kGetBlacklist, {});
  if (!r.ok()) {
    return r.status();
  }
  auto items = DecodeBlacklist(r->data);
  if (!items.ok()) {
    conn->Log().Errorf("%s", util::fmt::V(items.status()));
    return items.status();
  }
  conn->Log().Debugf("Blacklist: %d", items->size());
  return items;
}

absl::Status DefaultCardHandler::AddBlacklist(const ConnPtr& conn, uint32_t device_id,
                                              std::span<const data::KXBlacklist> items) {
  return packet::Execute(asyncHandler_, conn, device_id, rows::kAddBlacklist, ItemArgs(items)).status();
}

std::vector<DeviceError> DefaultCardHandler::AddBlacklistMulti(const ConnTable& targets,
                                                               std::span<const data::KXBlacklist> items) {
  return RunMulti(asyncHandler_, targets, rows::kAddBlacklist, ItemArgs(items));
}

absl::Status DefaultCardHandler::DeleteBlacklist(const ConnPtr& conn, uint32_t device_id,
                                                 std::span<const data::KXBlacklist> items) {
  return packet::Execute(asyncHandler_, conn, device_id, rows::kDeleteBlacklist, ItemArgs(items)).status();
}

std::vector<DeviceError> DefaultCardHandler::DeleteBlacklistMulti(const ConnTable& targets,
                                                                  std::span<const data::KXBlacklist> items) {
  return RunMulti(asyncHandler_, targets, rows::kDeleteBlacklist, ItemArgs(items));
}

absl::Status DefaultCardHandler::DeleteAllBlacklist(const ConnPtr& conn, uint32_t device_id) {
  return packet::Execute(asyncHandler_, conn, device_id, rows::kDeleteAllBlacklist, {}).status();
}

std::vector<DeviceError> DefaultCardHandler::DeleteAllBlacklistMulti(const ConnTable& targets) {
  return RunMulti(asyncHandler_, targets, rows::kDeleteAllBlacklist, {});
}

}  // namespace proto::command::card
