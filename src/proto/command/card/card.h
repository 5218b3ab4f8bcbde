#pragma once

// The card commands: scan the card presented to a device's reader, write a
// smart card (with its two checksums), erase a card, and read, add and
// delete entries of the device's card blacklist, single and Multi.
//
// Every command is a row executed by the transport; the Multi forms hand
// the row and one payload, encoded once and shared read-only, to the fan-out.
// Single-device operations block the calling thread for one exchange, Multi
// forms until the slowest target has answered; neither may run on a device
// I/O thread. The handler holds no mutable state. The blacklist is a record
// list of the generic record-list layer.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/card/data/card.h"
#include "proto/command/multi/multi.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/err/device_error.h"
#include "proto/packet/shared_bytes.h"
#include "proto/command/recordlist/record_list.h"

namespace proto::command::card {

using multi::ConnTable;
using packet::ConnPtr;
using proto::err::DeviceError;

namespace rows {
using packet::DeviceCommand;
using packet::TimeoutClass;
using proto::packet::Command;
inline constexpr DeviceCommand kScanCard{.command = Command::KX_CMD_SCAN_CARD,
                                         .timeout = TimeoutClass::kInputCmd,
                                         .error_context = "Cannot scan card"};
inline constexpr DeviceCommand kWriteCard{.command = Command::KX_CMD_WRITE_CARD,
                                          .param1 = data::kSmartCardSize,
                                          .timeout = TimeoutClass::kInputCmd,
                                          .error_context = "Cannot write card"};
inline constexpr DeviceCommand kEraseCard{.command = Command::KX_CMD_ERASE_CARD,
                                          .timeout = TimeoutClass::kInputCmd,
                                          .error_context = "Cannot erase card"};
}  // namespace rows

// The scanned card from a reply whose header says `payload_size`: 34 a CSN
// card, 1656 a smart card (the payload's bytes, at most 1656, the rest
// zero); any other size "Invalid card data".
absl::StatusOr<data::KXCard> DecodeScanReply(uint32_t payload_size, std::span<const uint8_t> payload);

// Fills the record's checksums: CardCRC over encoded bytes 4..1655 first,
// then HDRCRC over header bytes 2..15 (which hold the new CardCRC); returns
// the encoded record as it goes to the card.
std::vector<uint8_t> SealSmartCard(data::KXSmartCardData& card);

// The device's card blacklist, a record list (see
// proto/command/recordlist/record_list.h) of 34-byte items: a read failure
// "Cannot get blacklist: cause", a reply that ends inside an item "Invalid
// blacklist item: unexpected EOF", "Blacklist: <n>" at debug level after a
// read. Items are deleted by their whole 34-byte records.
inline constexpr recordlist::RecordKind<data::KXBlacklist> kBlacklistKind{
    .list = {.set = proto::packet::Command::KX_CMD_SET_BLACK_LIST,
             .get = proto::packet::Command::KX_CMD_GET_BLACK_LIST,
             .del = proto::packet::Command::KX_CMD_DEL_BLACK_LIST,
             .read_failure = "Cannot get blacklist",
             .bad_data = "Invalid blacklist item",
             .count_label = "Blacklist"}};

class CardHandler {
 public:
  virtual ~CardHandler() = default;

  // "Cannot scan card": cause; "Invalid card data" (with the field
  // payloadSize) for a reply of another size; both logged with the connection.
  // Waits through acknowledgements, up to timeout.input_cmd.
  virtual absl::StatusOr<data::KXCard> Scan(const ConnPtr& conn, uint32_t device_id) = 0;
  // Writes `card` with its checksums filled in (the record is updated in
  // place). "Cannot write card": cause.
  virtual absl::Status Write(const ConnPtr& conn, uint32_t device_id, data::KXSmartCardData& card) = 0;
  // "Cannot erase card": cause.
  virtual absl::Status Erase(const ConnPtr& conn, uint32_t device_id) = 0;

  // Read, add and delete all of the blacklist.
  virtual const recordlist::RecordListHandler<data::KXBlacklist>& Blacklist() const = 0;
  // Deletes these entries (Code 0, Param1 n, the 34-byte items); an empty
  // list deletes nothing. The transport's error unchanged.
  virtual absl::Status DeleteBlacklist(const ConnPtr& conn, uint32_t device_id,
                                       std::span<const data::KXBlacklist> items) = 0;
  virtual std::vector<DeviceError> DeleteBlacklistMulti(const ConnTable& targets,
                                                        std::span<const data::KXBlacklist> items) = 0;
};

class DefaultCardHandler final : public CardHandler {
 public:
  explicit DefaultCardHandler(packet::AsyncCmdHandler& async_handler) : async_handler_(async_handler) {}
  DefaultCardHandler(const DefaultCardHandler&) = delete;
  DefaultCardHandler& operator=(const DefaultCardHandler&) = delete;

  absl::StatusOr<data::KXCard> Scan(const ConnPtr& conn, uint32_t device_id) override;
  absl::Status Write(const ConnPtr& conn, uint32_t device_id, data::KXSmartCardData& card) override;
  absl::Status Erase(const ConnPtr& conn, uint32_t device_id) override;
  const recordlist::RecordListHandler<data::KXBlacklist>& Blacklist() const override { return blacklist_; }
  absl::Status DeleteBlacklist(const ConnPtr& conn, uint32_t device_id,
                               std::span<const data::KXBlacklist> items) override;
  std::vector<DeviceError> DeleteBlacklistMulti(const ConnTable& targets,
                                                std::span<const data::KXBlacklist> items) override;

 private:
  packet::AsyncCmdHandler& async_handler_;
  const recordlist::RecordListHandler<data::KXBlacklist> blacklist_{async_handler_, kBlacklistKind};
  const recordlist::RecordLists lists_{async_handler_};
};

// The process-wide handler over the process-wide transport.
DefaultCardHandler& GetCardHandler();

}  // namespace proto::command::card
