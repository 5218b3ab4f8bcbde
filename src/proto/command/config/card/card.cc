/*
 * Reads and writes a device's card record with its optional SEOS record through the kCardBlocks
 * row. GetConfig reads both masks in one request and turns the walked reply into CardConfigs.
 * SetConfig and SetConfigMulti pass both records to the pair writer, card block first.
 * InvalidCardMask and CardBlockRequired are the row's callbacks during the reply walk.
 */
#include "proto/command/config/card/card.h"

#include "absl/strings/str_format.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::command::config::card {
namespace {

absl::StatusOr<CardConfigs> ToConfigs(
    absl::StatusOr<common::BlockPair<data::KXCardConfig, data::KXCardConfigEx>> pair) {
  // A failed read or reply walk passes its status through unchanged; otherwise the SEOS optional
  // moves over as is, empty when the reply held no SEOS block.
  if (!pair.ok()) {
    return pair.status();
  }
  // CardBlockRequired let the reply through only with the card block.
  return CardConfigs{std::move(*pair->first), std::move(pair->second)};
}

}  // namespace

absl::Status InvalidCardMask(uint32_t mask) {
  return util::err::Error(absl::StrFormat("Invalid card config mask: %d", mask));
}

// A reply with only the card block still counts as usable, so the result's seos stays empty
// instead of the read failing.
absl::Status CardBlockRequired(bool has_card, bool has_seos) {
  if (!has_card) {
    return util::err::Error("No card config");
  }
  if (!has_seos) {
    util::log::WarningLogger.Printf("No SEOS config");
  }
  return absl::OkStatus();
}

absl::StatusOr<CardConfigs> ParseCardConfig(const common::ConfigBlocks& blocks) {
  return ToConfigs(common::ParseBlockPair(kCardBlocks, blocks));
}

absl::StatusOr<CardConfigs> DefaultCardConfigHandler::GetConfig(const ConnPtr& conn, uint32_t device_id) {
  return ToConfigs(common::BlockPairFromReply(conn, common_handler_.GetConfig(conn, device_id, kCardBlocks.Mask()),
                                              kCardBlocks));
}

absl::Status DefaultCardConfigHandler::SetConfig(const ConnPtr& conn, uint32_t device_id,
                                                 const data::KXCardConfig& config, const data::KXCardConfigEx* seos) {
  // The card pointer is always given, so the card block is always sent; a null seos sends it alone
  // under mask 0x40.
  return common::SetBlockPair(common_handler_, conn, device_id, kCardBlocks, &config, seos);
}

std::vector<DeviceError> DefaultCardConfigHandler::SetConfigMulti(const ConnTable& targets,
                                                                  const data::KXCardConfig& config,
                                                                  const data::KXCardConfigEx* seos) {
  return common::SetBlockPairMulti(common_handler_, targets, kCardBlocks, &config, seos);
}

}  // namespace proto::command::config::card
