#include "proto/command/config/common/common.h"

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

absl::Status LogError(absl::Status status) {
  util::log::ErrorLogger.Printf("%s", util::fmt::V(status));
  return status;
}

}  // namespace

absl::Status LogConnError(const ConnPtr& conn, absl::Status status) {
  conn->Log().Errorf("%s", util::fmt::V(status));
  return status;
}

absl::StatusOr<ConfigBlocks> GetConfigData(std::span<const uint8_t> payload) {
  util::conv::Reader r(payload);
  PayloadHeader main{r.U32(), r.U32()};
  if (!r.ok()) {
    return LogError(util::err::Wrap(r.status(), "Invalid main header"));
  }
  util::log::TraceLogger.Printf("Main config hdr: %s", HeaderText(main));
  ConfigBlocks blocks;
  while (r.remaining() > 0) {
    if (r.remaining() < PayloadHeader::kSize) {
      return LogError(util::err::Wrap(util::conv::UnexpectedEOFError(), "Invalid sub header"));
    }
    PayloadHeader h{r.U32(), r.U32()};
    util::log::TraceLogger.Printf("Sub config hdr: %s %s", HeaderText(h), HexText(r.remaining()));
    if (h.Size == 0) {
      break;
    }
    std::span<const uint8_t> data = r.Bytes(std::min<size_t>(h.Size, r.remaining()));
    blocks.headers.push_back(h);
    blocks.data.emplace_back(data.begin(), data.end());
  }
  if (blocks.headers.empty()) {
    return LogError(util::err::Error("No data for config"));
  }
  return blocks;
}

absl::StatusOr<ConfigBlocks> DefaultConfigCommonHandler::ReadConfig(const ConnPtr& conn, uint32_t device_id,
                                                                    CommandPair pair, uint32_t mask) {
  const bool ex = pair == CommandPair::kEx;
  packet::CommandArgs args;
  args.param2 = mask;
  packet::CommandResult reply =
      packet::Execute(asyncHandler_, conn, device_id, ex ? kGetConfigExCommand : kGetConfigCommand, args);
  if (!reply.ok()) {
    absl::Status s = util::err::Wrap(reply.status(), ex ? "Cannot get config ex" : "Cannot get config");
    conn->Log().WithField("mask", mask).Errorf("%s", util::fmt::V(s));
    return s;
  }
  // Only the first packet of a reply is parsed; a reply the device split into
  // fragments is not joined here.
  return GetConfigData(reply->data);
}

DefaultConfigCommonHandler& GetConfigCommonHandler() {
  static auto* handler = new DefaultConfigCommonHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::config::common
