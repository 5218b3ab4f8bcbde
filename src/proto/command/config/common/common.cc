/*
 * Builds and splits the multi-block payloads of the get and set config commands and runs those
 * commands over the async command handler. A reply is a main header, then sub-headers each
 * followed by its block's bytes; GetConfigData cuts it into ConfigBlocks. MakeConfigPayload goes
 * the other way, checking each block against its header and prefixing a main header with the OR of
 * the masks and the total size. ReadConfig and WriteConfig block on the async calls, and
 * WriteConfigMulti encodes once for every target.
 */
#include "proto/command/config/common/common.h"

#include "proto/command/config/common/block_pair.h"

#include "absl/strings/str_format.h"
#include "proto/socket/connection/connection.h"
#include "proto/socket/io/await.h"
#include "util/conv/bytes.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::command::config::common {
namespace {

std::string HexText(uint32_t v) { return absl::StrFormat("%#x", v); }

// The header with its field names and numbers in hexadecimal.
std::string HeaderText(const PayloadHeader& h) {
  return absl::StrFormat("{Mask:%#x Size:%#x}", h.Mask, h.Size);
}

const packet::DeviceCommand& WriteCommand(CommandPair pair) {
  // The EX pair selects the set-config-ex command; any other pair value selects the plain one.
  return pair == CommandPair::kEx ? kSetConfigExCommand : kSetConfigCommand;
}

const char* WriteContext(CommandPair pair) {
  return pair == CommandPair::kEx ? "Cannot set config ex" : "Cannot set config";
}

packet::CommandArgs WriteArgs(const ConfigPayload& payload) {
  packet::CommandArgs args;
  // The OR of the block masks goes in param2 and the encoded blocks form the payload.
  args.param2 = payload.mask;
  args.payload = payload.payload;
  return args;
}

}  // namespace

// Logs at error level without connection fields and hands the status back, so a caller can log and
// return in one statement.
absl::Status LogPlainError(absl::Status status) {
  util::log::ErrorLogger.Printf("%s", util::fmt::V(status));
  return status;
}

std::span<const uint8_t> LastBlockData(const ConfigBlocks& blocks, uint32_t mask, size_t size) {
  // Walks from the end so the last block of a mask wins, as in ParseBlockPair; a block shorter
  // than `size` comes back whole.
  for (size_t i = blocks.headers.size(); i-- > 0;) {
    if (blocks.headers[i].Mask == mask) {
      std::span<const uint8_t> data = blocks.data[i];
      return data.first(std::min(size, data.size()));
    }
  }
  return {};
}

absl::Status LogConnError(const ConnPtr& conn, absl::Status status) {
  conn->Log().Errorf("%s", util::fmt::V(status));
  return status;
}

absl::StatusOr<ConfigBlocks> GetConfigData(std::span<const uint8_t> payload) {
  util::conv::Reader r(payload);
  PayloadHeader main{r.U32(), r.U32()};
  // The main header is only traced; its Size is never checked against the bytes that follow.
  if (!r.ok()) {
    return LogPlainError(util::err::Wrap(r.status(), "Invalid main header"));
  }
  util::log::TraceLogger.Printf("Main config hdr: %s", HeaderText(main));
  ConfigBlocks blocks;
  while (r.remaining() > 0) {
    if (r.remaining() < PayloadHeader::kSize) {
      return LogPlainError(util::err::Wrap(util::conv::UnexpectedEOFError(), "Invalid sub header"));
    }
    PayloadHeader h{r.U32(), r.U32()};
    util::log::TraceLogger.Printf("Sub config hdr: %s %s", HeaderText(h), HexText(r.remaining()));
    // A sub-header with Size 0 ends the walk, and any bytes after it are ignored.
    if (h.Size == 0) {
      break;
    }
    // A Size larger than what remains takes only the remaining bytes, so a stored block can be
    // shorter than its header says and its later decode then fails.
    std::span<const uint8_t> data = r.Bytes(std::min<size_t>(h.Size, r.remaining()));
    blocks.headers.push_back(h);
    blocks.data.emplace_back(data.begin(), data.end());
  }
  // Also reached when nothing follows the main header or the first sub-header already has Size 0.
  if (blocks.headers.empty()) {
    return LogPlainError(util::err::Error("No data for config"));
  }
  return blocks;
}

absl::StatusOr<ConfigPayload> MakeConfigPayload(const std::vector<PayloadHeader>& headers,
                                                const std::vector<Bytes>& data) {
  if (headers.size() != data.size()) {
    return LogPlainError(util::err::Error(
        absl::StrFormat("Invalid config data: %d headers, %d data", headers.size(), data.size())));
  }
  ConfigPayload out;
  // Summed in 64 bits, each block counting its data plus one sub-header: blocks of 4 and 16 bytes
  // give 20 + 2 × PayloadHeader::kSize, and the main header's own bytes are not included.
  uint64_t size = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    if (data[i].size() != headers[i].Size) {
      return LogPlainError(util::err::Error(absl::StrFormat("Invalid config data for %#x: %d != %d", headers[i].Mask,
                                                       headers[i].Size, data[i].size())));
    }
    out.mask |= headers[i].Mask;
    size += uint64_t{headers[i].Size} + PayloadHeader::kSize;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(size + PayloadHeader::kSize);
  PayloadHeader{out.mask, static_cast<uint32_t>(size)}.AppendTo(bytes);
  for (size_t i = 0; i < headers.size(); ++i) {
    headers[i].AppendTo(bytes);
    bytes.insert(bytes.end(), data[i].begin(), data[i].end());
  }
  out.payload = proto::packet::SharedBytes(std::move(bytes));
  return out;
}

absl::StatusOr<proto::packet::SimplePacket> MakeSetConfigPacket(uint32_t device_id,
                                                                 const std::vector<PayloadHeader>& headers,
                                                                 const std::vector<Bytes>& data, CommandPair pair) {
  // Builds the request packet without sending it; a payload error comes back as MakeConfigPayload
  // already logged it.
  absl::StatusOr<ConfigPayload> payload = MakeConfigPayload(headers, data);
  if (!payload.ok()) {
    return payload.status();
  }
  return packet::MakeRequest(device_id, WriteCommand(pair), WriteArgs(*payload));
}

absl::StatusOr<ConfigBlocks> ConfigCommonHandler::ReadConfig(const ConnPtr& conn, uint32_t device_id,
                                                             CommandPair pair, uint32_t mask) {
  // Blocks the calling thread until ReadConfigAsync delivers its result through done.
  return socket::io::Await<absl::StatusOr<ConfigBlocks>>([&](BlocksCallback done) {
    ReadConfigAsync(conn, device_id, pair, mask, std::move(done));
  });
}

absl::Status ConfigCommonHandler::WriteConfig(const ConnPtr& conn, uint32_t device_id, CommandPair pair,
                                              const std::vector<PayloadHeader>& headers,
                                              const std::vector<Bytes>& data) {
  return socket::io::Await<absl::Status>([&](DoneCallback done) {
    WriteConfigAsync(conn, device_id, pair, headers, data, std::move(done));
  });
}

void DefaultConfigCommonHandler::ReadConfigAsync(const ConnPtr& conn, uint32_t device_id, CommandPair pair,
                                                 uint32_t mask, BlocksCallback done) {
  const bool ex = pair == CommandPair::kEx;
  packet::CommandArgs args;
  args.param2 = mask;
  // The pair picks the get or get-ex command and the mask rides in param2; a failed exchange is
  // wrapped with the matching context and logged with the mask, while a reply is split by
  // GetConfigData, which logs its own errors.
  packet::ExecuteAsync(async_handler_, conn, device_id, ex ? kGetConfigExCommand : kGetConfigCommand, args,
                       [conn, ex, mask, done = std::move(done)](packet::CommandResult reply) {
                         if (!reply.ok()) {
                           absl::Status s =
                               util::err::Wrap(reply.status(), ex ? "Cannot get config ex" : "Cannot get config");
                           conn->Log().WithField("mask", mask).Errorf("%s", util::fmt::V(s));
                           done(s);
                           return;
                         }
                         done(GetConfigData(reply->data));
                       });
}

void DefaultConfigCommonHandler::WriteConfigAsync(const ConnPtr& conn, uint32_t device_id, CommandPair pair,
                                                  const std::vector<PayloadHeader>& headers,
                                                  const std::vector<Bytes>& data, DoneCallback done) {
  absl::StatusOr<ConfigPayload> payload = MakeConfigPayload(headers, data);
  // A count or size mismatch is reported through done with the headers logged, and nothing is
  // sent.
  if (!payload.ok()) {
    absl::Status s = util::err::Wrap(payload.status(), WriteContext(pair));
    conn->Log().WithField("configHdr", headers).Errorf("%s", util::fmt::V(s));
    done(s);
    return;
  }
  packet::ExecuteAsync(async_handler_, conn, device_id, WriteCommand(pair), WriteArgs(*payload),
                       [done = std::move(done)](packet::CommandResult r) { done(r.status()); });
}

std::vector<DeviceError> DefaultConfigCommonHandler::WriteConfigMulti(const ConnTable& targets, CommandPair pair,
                                                                      const std::vector<PayloadHeader>& headers,
                                                                      const std::vector<Bytes>& data) {
  // No targets means no errors and no payload built.
  if (targets.empty()) {
    return {};
  }
  absl::StatusOr<ConfigPayload> payload = MakeConfigPayload(headers, data);
  // A bad payload fails every target with the same wrapped error.
  if (!payload.ok()) {
    absl::Status s = util::err::Wrap(payload.status(), WriteContext(pair));
    util::log::WithField("configHdr", headers).Errorf("%s", util::fmt::V(s));
    std::vector<DeviceError> all;
    for (const auto& [id, conn] : targets) {
      all.push_back(DeviceError{id, s});
    }
    return all;
  }
  // One payload for every device: the cipher and the fragmenting never
  // change it.
  return packet::ExecuteMulti(async_handler_, targets, WriteCommand(pair), WriteArgs(*payload));
}

DefaultConfigCommonHandler& GetConfigCommonHandler() {
  // Created on the first call over the shared async command handler and never deleted; a
  // function-local static is constructed once even when threads race on that first call.
  static auto* handler = new DefaultConfigCommonHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::config::common
