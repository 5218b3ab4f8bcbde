/*
 * Implements the RS-485 handler on the shared block-pair helpers, where either block alone makes a
 * valid reply. The blocking GetConfig waits on the wire read and keeps only the records; writes
 * take optional records or byte runs, and each one present becomes a block, legacy first.
 */
#include "proto/command/config/rs485/rs485.h"

#include "absl/strings/str_format.h"
#include "proto/socket/io/await.h"
#include "util/err/error.h"

namespace proto::command::config::rs485 {

absl::Status InvalidRS485Mask(uint32_t mask) {
  return util::err::Error(absl::StrFormat("Invalid rs485 config mask: %#x", mask));
}

absl::Status EitherRS485Block(bool has_config, bool has_config_ex) {
  if (has_config || has_config_ex) {
    return absl::OkStatus();
  }
  // Only reached with both flags false, so the message text is fixed.
  return util::err::Error("No RS485 config: false false");
}

namespace {

// Takes the pair by value so its two optionals can be moved out; an absent block stays an empty
// optional.
RS485Configs ToConfigs(common::BlockPair<data::KXRS485Config, data::KXRS485ConfigEx> pair) {
  return RS485Configs{std::move(pair.first), std::move(pair.second)};
}

}  // namespace

absl::StatusOr<RS485Configs> ParseRS485Config(const common::ConfigBlocks& blocks) {
  auto pair = common::ParseBlockPair(kRS485Blocks, blocks);
  if (!pair.ok()) {
    return pair.status();
  }
  return ToConfigs(std::move(*pair));
}

absl::StatusOr<RS485Configs> DefaultRS485Handler::GetConfig(const common::ConnPtr& conn, uint32_t device_id) {
  absl::StatusOr<RS485ConfigWire> wire = socket::io::Await<absl::StatusOr<RS485ConfigWire>>(
      [&](WireCallback done) { GetConfigWireAsync(conn, device_id, std::move(done)); });
  if (!wire.ok()) {
    return wire.status();
  }
  return ToConfigs(std::move(wire->records));
}

// The pointers go to the helper as given, so a null one leaves that block out of the request.
absl::Status DefaultRS485Handler::SetConfig(const common::ConnPtr& conn, uint32_t device_id,
                                            const data::KXRS485Config* config,
                                            const data::KXRS485ConfigEx* config_ex) {
  return common::SetBlockPair(common_handler_, conn, device_id, kRS485Blocks, config, config_ex);
}

std::vector<common::DeviceError> DefaultRS485Handler::SetConfigMulti(const common::ConnTable& targets,
                                                                     const data::KXRS485Config* config,
                                                                     const data::KXRS485ConfigEx* config_ex) {
  return common::SetBlockPairMulti(common_handler_, targets, kRS485Blocks, config, config_ex);
}

// The wire type is the helper's own BlockPairWire, so done is passed straight through with no
// conversion of the result.
void DefaultRS485Handler::GetConfigWireAsync(const common::ConnPtr& conn, uint32_t device_id, WireCallback done) {
  common::GetBlockPairWireAsync(common_handler_, conn, device_id, kRS485Blocks, std::move(done));
}

void DefaultRS485Handler::SetConfigWireAsync(const common::ConnPtr& conn, uint32_t device_id,
                                             const RS485ConfigWire& wire, common::DoneCallback done) {
  common::SetBlockPairWireAsync(common_handler_, conn, device_id, kRS485Blocks, wire, std::move(done));
}

}  // namespace proto::command::config::rs485
