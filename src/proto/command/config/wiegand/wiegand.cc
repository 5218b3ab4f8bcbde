/*
 * Reads and writes the Wiegand and Wiegand multi blocks as one pair, through the shared block-pair
 * helpers bound to kWiegandBlocks. Both read paths, ParseWiegandConfig without I/O and GetConfig
 * after a device read, funnel into ToConfigs. BothWiegandBlocks is the table's check rule, so a
 * read that lacks either block fails before ToConfigs unwraps anything. Writes always send the
 * Wiegand record and pass the multi pointer on as given, null included.
 */
#include "proto/command/config/wiegand/wiegand.h"

#include "absl/strings/str_format.h"
#include "util/err/error.h"
#include "util/fmt/value.h"

namespace proto::command::config::wiegand {
namespace {

// Both optionals are dereferenced without a check, so this depends on the check rule having
// refused any pair that lacks one of them.
absl::StatusOr<WiegandConfigs> ToConfigs(
    absl::StatusOr<common::BlockPair<data::KXWiegandConfig, data::KXWiegandMultiConfig>> pair) {
  if (!pair.ok()) {
    return pair.status();
  }
  // The pair's rule has seen both blocks.
  return WiegandConfigs{std::move(*pair->first), std::move(*pair->second)};
}

}  // namespace

absl::Status InvalidWiegandMask(uint32_t mask) {
  return util::err::Error(absl::StrFormat("Invalid wiegand config mask: %#x", mask));
}

// Example: a reply carrying only block 0x2000 gives (true, false) and fails, with both flags in
// the message.
absl::Status BothWiegandBlocks(bool has_config, bool has_multi) {
  if (has_config && has_multi) {
    return absl::OkStatus();
  }
  return util::err::Error(absl::StrFormat("Incomplete wiegand config: %s %s", util::fmt::V(has_config),
                                          util::fmt::V(has_multi)));
}

absl::StatusOr<WiegandConfigs> ParseWiegandConfig(const common::ConfigBlocks& blocks) {
  return ToConfigs(common::ParseBlockPair(kWiegandBlocks, blocks));
}

// Unlike the thermal read, this uses the plain GetConfig with no pair argument; the mask is 0x2000
// | 0x2000000 = 0x2002000.
absl::StatusOr<WiegandConfigs> DefaultWiegandHandler::GetConfig(const common::ConnPtr& conn, uint32_t device_id) {
  return ToConfigs(common::BlockPairFromReply(conn, common_handler_.GetConfig(conn, device_id, kWiegandBlocks.Mask()),
                                              kWiegandBlocks));
}

// A null multi leaves block 0x2000000 out of the write, and config is passed by address.
absl::Status DefaultWiegandHandler::SetConfig(const common::ConnPtr& conn, uint32_t device_id,
                                              const data::KXWiegandConfig& config,
                                              const data::KXWiegandMultiConfig* multi) {
  return common::SetBlockPair(common_handler_, conn, device_id, kWiegandBlocks, &config, multi);
}

// config and multi are shared by every target, so both must stay valid until the call returns the
// per-device errors.
std::vector<common::DeviceError> DefaultWiegandHandler::SetConfigMulti(const common::ConnTable& targets,
                                                                       const data::KXWiegandConfig& config,
                                                                       const data::KXWiegandMultiConfig* multi) {
  return common::SetBlockPairMulti(common_handler_, targets, kWiegandBlocks, &config, multi);
}

}  // namespace proto::command::config::wiegand
