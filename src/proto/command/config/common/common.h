#pragma once

// The configuration-block codec under every block handler.
//
// A device keeps its settings in blocks, each one fixed-size record named by
// one bit of a 32-bit mask, read and written under one of two command pairs
// with separate mask spaces (plain: KX_CMD_GET_CONFIG / KX_CMD_SET_CONFIG;
// EX: KX_CMD_GET_CONFIG_EX / KX_CMD_SET_CONFIG_EX). A configuration payload
// is a main PayloadHeader {OR of the masks, bytes that follow} and then, per
// block, a PayloadHeader {mask, record size} followed by the record.
//
// A block handler is a row (ConfigBlock: record type, mask, command pair and
// its two context texts) read by one function, GetBlock:
//
//   inline constexpr ConfigBlock<data::KXFactoryConfig> kFactoryBlock{
//       0x1, CommandPair::kPlain, "Cannot get factory config", "Cannot parse factory config"};
//   absl::StatusOr<data::KXFactoryConfig> c = GetBlock(handler, conn, id, kFactoryBlock);
//
// Every operation blocks its calling thread for one device exchange (never
// call it on a device I/O thread); any number of threads may call at once.

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/packet/packet.h"
#include "util/conv/record.h"
#include "util/err/error.h"

namespace proto::command::config::common {

using proto::packet::PayloadHeader;
using socket::connection::Bytes;
using socket::connection::ConnPtr;

enum class CommandPair {
  kPlain,  // KX_CMD_GET_CONFIG 0x0101 / KX_CMD_SET_CONFIG 0x0100
  kEx,     // KX_CMD_GET_CONFIG_EX 0x0107 / KX_CMD_SET_CONFIG_EX 0x0106
};

// A parsed reply: the block headers in arrival order and each block's bytes
// (at most its Size; fewer when the payload ended early).
struct ConfigBlocks {
  std::vector<PayloadHeader> headers;
  std::vector<Bytes> data;
};

class ConfigCommonHandler {
 public:
  virtual ~ConfigCommonHandler() = default;

  // Reads the blocks of `mask` under `pair` with timeout.cmd. A failed
  // exchange: "Cannot get config" ("Cannot get config ex"): cause, logged at
  // error level with the connection and `mask`; a reply that does not parse:
  // the error of GetConfigData.
  virtual absl::StatusOr<ConfigBlocks> ReadConfig(const ConnPtr& conn, uint32_t device_id, CommandPair pair,
                                                  uint32_t mask) = 0;

  absl::StatusOr<ConfigBlocks> GetConfig(const ConnPtr& conn, uint32_t device_id, uint32_t mask) {
    return ReadConfig(conn, device_id, CommandPair::kPlain, mask);
  }
  absl::StatusOr<ConfigBlocks> GetConfigEx(const ConnPtr& conn, uint32_t device_id, uint32_t mask) {
    return ReadConfig(conn, device_id, CommandPair::kEx, mask);
  }
};

class DefaultConfigCommonHandler final : public ConfigCommonHandler {
 public:
  explicit DefaultConfigCommonHandler(packet::AsyncCmdHandler& async_handler) : asyncHandler_(async_handler) {}

  absl::StatusOr<ConfigBlocks> ReadConfig(const ConnPtr& conn, uint32_t device_id, CommandPair pair,
                                          uint32_t mask) override;

 private:
  packet::AsyncCmdHandler& asyncHandler_;
};

// The process-wide codec over the process-wide transport.
DefaultConfigCommonHandler& GetConfigCommonHandler();

// The read command of each pair.
inline constexpr packet::DeviceCommand kGetConfigCommand{.command = proto::packet::Command::KX_CMD_GET_CONFIG};
inline constexpr packet::DeviceCommand kGetConfigExCommand{.command = proto::packet::Command::KX_CMD_GET_CONFIG_EX};

// Parses a configuration payload (the reply's PayloadSize bytes):
//   fewer than 8 bytes: "Invalid main header": "EOF" / "unexpected EOF";
//   1..7 bytes where a block header should start: "Invalid sub header":
//     "unexpected EOF";
//   a block header with Size 0 ends the walk (and is not kept);
//   a block longer than what is left keeps the bytes that are there;
//   no block kept: "No data for config".
// Each failure is logged at error level.
absl::StatusOr<ConfigBlocks> GetConfigData(std::span<const uint8_t> payload);

// One configuration block: its record type, mask, command pair and the
// contexts of a failed read and of a block that does not decode.
template <typename Record>
struct ConfigBlock {
  uint32_t mask = 0;
  CommandPair pair = CommandPair::kPlain;
  const char* get_context = "";    // "Cannot get <block> config"
  const char* parse_context = "";  // "Cannot parse <block> config"
};

// Logs `status` at error level with the connection's field and returns it.
absl::Status LogConnError(const ConnPtr& conn, absl::Status status);

// Decodes a block's record from the leading bytes of `data`; a short block:
// "<parse_context>: EOF" / "unexpected EOF", logged with the connection.
template <typename Record>
absl::StatusOr<Record> DecodeBlock(const ConnPtr& conn, std::span<const uint8_t> data,
                                   const ConfigBlock<Record>& block) {
  Record record{};
  if (absl::Status s = util::conv::FromBytes(data, record); !s.ok()) {
    return LogConnError(conn, util::err::Wrap(s, block.parse_context));
  }
  return record;
}

// Reads `block` and decodes its record from the first block of the reply,
// whatever that block's mask. A failed read is wrapped with get_context and
// logged with the connection.
template <typename Record>
absl::StatusOr<Record> GetBlock(ConfigCommonHandler& handler, const ConnPtr& conn, uint32_t device_id,
                                const ConfigBlock<Record>& block) {
  absl::StatusOr<ConfigBlocks> blocks = handler.ReadConfig(conn, device_id, block.pair, block.mask);
  if (!blocks.ok()) {
    return LogConnError(conn, util::err::Wrap(blocks.status(), block.get_context));
  }
  return DecodeBlock(conn, blocks->data.front(), block);
}

}  // namespace proto::command::config::common
