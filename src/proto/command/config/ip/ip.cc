/*
 * Implements the IP handler on the shared block-pair helpers. Reads go through GetConfigWireAsync,
 * which keeps the raw bytes of both blocks; the blocking GetConfig waits on it and drops the
 * bytes. Record writes encode both blocks, IP block first, while SetConfigWireAsync sends stored
 * bytes back unchanged under the same two headers.
 */
#include "proto/command/config/ip/ip.h"

#include "absl/strings/str_format.h"
#include "proto/socket/io/await.h"
#include "util/err/error.h"
#include "util/fmt/value.h"

namespace proto::command::config::ip {
namespace {

// Moves both records out of a parsed pair, leaving it hollow; it dereferences both halves, so it
// runs only after BothIPBlocks has accepted the reply.
IPConfigs Records(common::BlockPair<data::KXIPConfig, data::KXIPConfigExt>& pair) {
  return IPConfigs{std::move(*pair.first), std::move(*pair.second)};
}

}  // namespace

absl::Status InvalidIPMask(uint32_t mask) {
  return util::err::Error(absl::StrFormat("Invalid ip config mask: %#x", mask));
}

absl::Status BothIPBlocks(bool has_config, bool has_ext) {
  if (has_config && has_ext) {
    return absl::OkStatus();
  }
  return util::err::Error(absl::StrFormat("Incomplete IP config: %s %s", util::fmt::V(has_config),
                                          util::fmt::V(has_ext)));
}

absl::StatusOr<IPConfigs> ParseIPConfig(const common::ConfigBlocks& blocks) {
  auto pair = common::ParseBlockPair(kIPBlocks, blocks);
  if (!pair.ok()) {
    return pair.status();
  }
  return Records(*pair);
}

// The helper's error goes to done as it is; on success the records and both byte runs are moved
// into one IPConfigWire, so done runs once either way.
void DefaultIPHandler::GetConfigWireAsync(const ConnPtr& conn, uint32_t device_id, WireCallback done) {
  common::GetBlockPairWireAsync(
      common_handler_, conn, device_id, kIPBlocks,
      [done = std::move(done)](absl::StatusOr<common::BlockPairWire<data::KXIPConfig, data::KXIPConfigExt>> wire) {
        if (!wire.ok()) {
          done(wire.status());
          return;
        }
        // The pair's rule has seen both blocks.
        done(IPConfigWire{Records(wire->records), std::move(wire->first), std::move(wire->second)});
      });
}

// Blocks on the async read through Await and keeps only the records, dropping the byte copies.
absl::StatusOr<IPConfigs> DefaultIPHandler::GetConfig(const ConnPtr& conn, uint32_t device_id) {
  absl::StatusOr<IPConfigWire> wire = socket::io::Await<absl::StatusOr<IPConfigWire>>(
      [&](WireCallback done) { GetConfigWireAsync(conn, device_id, std::move(done)); });
  if (!wire.ok()) {
    return wire.status();
  }
  return std::move(wire->records);
}

absl::Status DefaultIPHandler::SetConfig(const ConnPtr& conn, uint32_t device_id, const data::KXIPConfig& config,
                                         const data::KXIPConfigExt& ext) {
  return common::SetBlockPair(common_handler_, conn, device_id, kIPBlocks, &config, &ext);
}

std::vector<DeviceError> DefaultIPHandler::SetConfigMulti(const ConnTable& targets, const data::KXIPConfig& config,
                                                          const data::KXIPConfigExt& ext) {
  return common::SetBlockPairMulti(common_handler_, targets, kIPBlocks, &config, &ext);
}

// Sends the stored bytes without re-encoding, headers in the same order as the byte runs; the
// first block's command pair serves both, as both rows name the plain pair.
void DefaultIPHandler::SetConfigWireAsync(const ConnPtr& conn, uint32_t device_id, const IPConfigWire& wire,
                                          common::DoneCallback done) {
  common_handler_.WriteConfigAsync(conn, device_id, kIPBlocks.first.pair,
                                  {kIPBlocks.first.Header(), kIPBlocks.second.Header()}, {wire.config, wire.ext},
                                  std::move(done));
}

}  // namespace proto::command::config::ip
