#include "proto/command/config/rs485/rs485.h"

#include "absl/strings/str_format.h"
#include "util/err/error.h"

namespace proto::command::config::rs485 {

absl::Status InvalidRS485Mask(uint32_t mask) {
  return util::err::Error(absl::StrFormat("Invalid rs485 config mask: %#x", mask));
}

absl::Status EitherRS485Block(bool has_config, bool has_config_ex) {
  if (has_config || has_config_ex) {
    return absl::OkStatus();
  }
  return util::err::Error("No RS485 config: false false");
}

namespace {

absl::StatusOr<RS485Configs> ToConfigs(
    absl::StatusOr<common::BlockPair<data::KXRS485Config, data::KXRS485ConfigEx>> pair) {
  if (!pair.ok()) {
    return pair.status();
  }
  return RS485Configs{std::move(pair->first), std::move(pair->second)};
}

}  // namespace

absl::StatusOr<RS485Configs> ParseRS485Config(const common::ConfigBlocks& blocks) {
  return ToConfigs(common::ParseBlockPair(kRS485Blocks, blocks));
}

absl::StatusOr<RS485Configs> DefaultRS485Handler::GetConfig(const common::ConnPtr& conn, uint32_t device_id) {
  return ToConfigs(common::BlockPairFromReply(
      conn, commonHandler_.GetConfig(conn, device_id, kRS485Blocks.Mask()), kRS485Blocks));
}

}  // namespace proto::command::config::rs485
