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
// A block is a row (ConfigBlock: record type, mask, command pair and its two
// context texts); the templates of block.h and block_pair.h turn rows into
// block handlers, and GetBlock below reads one:
//
//   inline constexpr ConfigBlock<data::KXFactoryConfig> kFactoryBlock{
//       0x1, CommandPair::kPlain, "Cannot get factory config", "Cannot parse factory config"};
//   absl::StatusOr<data::KXFactoryConfig> c = GetBlock(handler, conn, id, kFactoryBlock);

#include <cstdint>
#include <functional>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/multi/multi.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/err/device_error.h"
#include "proto/packet/packet.h"
#include "proto/packet/shared_bytes.h"
#include "util/conv/record.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::command::config::common {

using multi::ConnTable;
using proto::err::DeviceError;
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

using BlocksCallback = std::function<void(absl::StatusOr<ConfigBlocks>)>;
using DoneCallback = std::function<void(absl::Status)>;

// The codec. Asynchronous forms call back once, on an I/O thread, and must
// not block; the blocking forms are for the caller's own thread. Any number
// of threads may call at once; the handler keeps no state between calls.
class ConfigCommonHandler {
 public:
  virtual ~ConfigCommonHandler() = default;

  // Reads the blocks of `mask` under `pair` with timeout.cmd. A failed
  // exchange: "Cannot get config" ("Cannot get config ex"): cause, logged at
  // error level with the connection and `mask`; a reply that does not parse:
  // the error of GetConfigData. A reply that the device sends in fragments is
  // joined before it is parsed.
  virtual void ReadConfigAsync(const ConnPtr& conn, uint32_t device_id, CommandPair pair, uint32_t mask,
                               BlocksCallback done) = 0;
  // Writes the blocks (`headers` and `data` are parallel) in one request under
  // `pair` with timeout.cmd. A block whose data length is not its Size sends
  // nothing and fails with "Cannot set config" ("Cannot set config ex"):
  // "Invalid config data for 0x…: <Size> != <length>", logged with the
  // connection and `configHdr`; a failed exchange returns the transport's
  // error unchanged. The reply's payload is ignored.
  virtual void WriteConfigAsync(const ConnPtr& conn, uint32_t device_id, CommandPair pair,
                                const std::vector<PayloadHeader>& headers, const std::vector<Bytes>& data,
                                DoneCallback done) = 0;
  // The write on every device of `targets` at once through the fan-out; the
  // payload is built once and shared by every device's request. The failures
  // per device (empty when all succeeded or `targets` is empty). Blocks.
  virtual std::vector<DeviceError> WriteConfigMulti(const ConnTable& targets, CommandPair pair,
                                                    const std::vector<PayloadHeader>& headers,
                                                    const std::vector<Bytes>& data) = 0;

  // Blocking forms.
  absl::StatusOr<ConfigBlocks> ReadConfig(const ConnPtr& conn, uint32_t device_id, CommandPair pair,
                                          uint32_t mask);
  absl::Status WriteConfig(const ConnPtr& conn, uint32_t device_id, CommandPair pair,
                           const std::vector<PayloadHeader>& headers, const std::vector<Bytes>& data);

  // The operations under their pair's names.
  absl::StatusOr<ConfigBlocks> GetConfig(const ConnPtr& conn, uint32_t device_id, uint32_t mask) {
    return ReadConfig(conn, device_id, CommandPair::kPlain, mask);
  }
  absl::StatusOr<ConfigBlocks> GetConfigEx(const ConnPtr& conn, uint32_t device_id, uint32_t mask) {
    return ReadConfig(conn, device_id, CommandPair::kEx, mask);
  }
  absl::Status SetConfig(const ConnPtr& conn, uint32_t device_id, const std::vector<PayloadHeader>& headers,
                         const std::vector<Bytes>& data) {
    return WriteConfig(conn, device_id, CommandPair::kPlain, headers, data);
  }
  absl::Status SetConfigEx(const ConnPtr& conn, uint32_t device_id, const std::vector<PayloadHeader>& headers,
                           const std::vector<Bytes>& data) {
    return WriteConfig(conn, device_id, CommandPair::kEx, headers, data);
  }
  std::vector<DeviceError> SetConfigMulti(const ConnTable& targets, const std::vector<PayloadHeader>& headers,
                                          const std::vector<Bytes>& data) {
    return WriteConfigMulti(targets, CommandPair::kPlain, headers, data);
  }
  std::vector<DeviceError> SetConfigExMulti(const ConnTable& targets, const std::vector<PayloadHeader>& headers,
                                            const std::vector<Bytes>& data) {
    return WriteConfigMulti(targets, CommandPair::kEx, headers, data);
  }
};

class DefaultConfigCommonHandler final : public ConfigCommonHandler {
 public:
  explicit DefaultConfigCommonHandler(packet::AsyncCmdHandler& async_handler) : async_handler_(async_handler) {}

  void ReadConfigAsync(const ConnPtr& conn, uint32_t device_id, CommandPair pair, uint32_t mask,
                       BlocksCallback done) override;
  void WriteConfigAsync(const ConnPtr& conn, uint32_t device_id, CommandPair pair,
                        const std::vector<PayloadHeader>& headers, const std::vector<Bytes>& data,
                        DoneCallback done) override;
  std::vector<DeviceError> WriteConfigMulti(const ConnTable& targets, CommandPair pair,
                                            const std::vector<PayloadHeader>& headers,
                                            const std::vector<Bytes>& data) override;

 private:
  packet::AsyncCmdHandler& async_handler_;
};

// The process-wide codec over the process-wide transport.
DefaultConfigCommonHandler& GetConfigCommonHandler();

// The commands of each pair. A read asks for one packet but joins fragments
// when the device splits its reply; a write's reply is one packet.
inline constexpr packet::DeviceCommand kGetConfigCommand{.command = proto::packet::Command::KX_CMD_GET_CONFIG,
                                                         .response = packet::ResponseKind::kJoined};
inline constexpr packet::DeviceCommand kGetConfigExCommand{
    .command = proto::packet::Command::KX_CMD_GET_CONFIG_EX, .response = packet::ResponseKind::kJoined};
inline constexpr packet::DeviceCommand kSetConfigCommand{.command = proto::packet::Command::KX_CMD_SET_CONFIG};
inline constexpr packet::DeviceCommand kSetConfigExCommand{.command = proto::packet::Command::KX_CMD_SET_CONFIG_EX};

// Parses a configuration payload (the reply's PayloadSize bytes):
//   fewer than 8 bytes: "Invalid main header": "EOF" / "unexpected EOF";
//   1..7 bytes where a block header should start: "Invalid sub header":
//     "unexpected EOF";
//   a block header with Size 0 ends the walk (and is not kept);
//   a block longer than what is left keeps the bytes that are there;
//   no block kept: "No data for config".
// Each failure is logged at error level.
absl::StatusOr<ConfigBlocks> GetConfigData(std::span<const uint8_t> payload);

// A write's payload, built once: the main header {OR of the masks, sum of
// (Size + 8)}, then each header and its data in list order; `mask` is the
// request's Param2. No header gives the main header {0, 0} alone.
struct ConfigPayload {
  uint32_t mask = 0;
  proto::packet::SharedBytes payload;
};
// "Invalid config data for 0x…: <Size> != <length>" (logged at error level)
// when a block's data length is not its header's Size, or "Invalid config
// data: <headers> headers, <data> data" when the lists differ in length.
absl::StatusOr<ConfigPayload> MakeConfigPayload(const std::vector<PayloadHeader>& headers,
                                                const std::vector<Bytes>& data);
// The whole write request for `device_id` (errors of MakeConfigPayload).
absl::StatusOr<proto::packet::SimplePacket> MakeSetConfigPacket(uint32_t device_id,
                                                                 const std::vector<PayloadHeader>& headers,
                                                                 const std::vector<Bytes>& data, CommandPair pair);

// One configuration block: its record type, mask, command pair and the
// contexts of a failed read and of a block that does not decode. With
// `debug_name` (for example "WLAN") a single-device read logs "Get <name>
// config: %+v" and a single-device write "Set <name> config: %+v %+v" (the
// record and the block header) at debug level; secret fields show as a mark.
// With `adjust`, a write changes a copy of the record for its target device
// before encoding it (block.h: SetBlock, SetBlockMulti).
template <typename Record>
struct ConfigBlock {
  uint32_t mask = 0;
  CommandPair pair = CommandPair::kPlain;
  const char* get_context = "";    // "Cannot get <block> config"
  const char* parse_context = "";  // "Cannot parse <block> config"
  const char* debug_name = nullptr;
  void (*adjust)(Record& record, uint32_t device_id) = nullptr;

  // The header in front of the record: {mask, record size}.
  static constexpr uint32_t kSize = static_cast<uint32_t>(util::conv::WireSize<Record>());
  constexpr PayloadHeader Header() const { return PayloadHeader{mask, kSize}; }
};

// Logs `status` at error level with the connection's field and returns it.
absl::Status LogConnError(const ConnPtr& conn, absl::Status status);
// Logs `status` at error level without connection fields and returns it.
absl::Status LogPlainError(absl::Status status);

// Decodes a block's record from the leading bytes of `data`; a short block:
// "<parse_context>: EOF" / "unexpected EOF", logged with the connection.
template <typename Record>
absl::StatusOr<Record> DecodeBlock(const ConnPtr& conn, std::span<const uint8_t> data,
                                   const ConfigBlock<Record>& block) {
  Record record{};
  if (absl::Status s = util::conv::FromBytes(data, record); !s.ok()) {
    return LogConnError(conn, util::err::Wrap(s, block.parse_context));
  }
  if (block.debug_name != nullptr) {
    socket::connection::ConnLog(conn).Debugf("Get %s config: %s", block.debug_name, util::fmt::PlusV(record));
  }
  return record;
}

// The single-block read once the reply is in: a failed read wrapped with
// get_context and logged with the connection, else the record decoded from
// the first block of the reply, whatever that block's mask.
template <typename Record>
absl::StatusOr<Record> BlockFromReply(const ConnPtr& conn, absl::StatusOr<ConfigBlocks> blocks,
                                      const ConfigBlock<Record>& block) {
  if (!blocks.ok()) {
    return LogConnError(conn, util::err::Wrap(blocks.status(), block.get_context));
  }
  return DecodeBlock(conn, blocks->data.front(), block);
}

// Reads `block` now (see BlockFromReply).
template <typename Record>
absl::StatusOr<Record> GetBlock(ConfigCommonHandler& handler, const ConnPtr& conn, uint32_t device_id,
                                const ConfigBlock<Record>& block) {
  return BlockFromReply(conn, handler.ReadConfig(conn, device_id, block.pair, block.mask), block);
}

}  // namespace proto::command::config::common
