#include "proto/command/config/rs485/rs485.h"

#include "absl/strings/str_format.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::command::config::rs485 {
namespace {

absl::Status LogError(absl::Status status) {
  util::log::ErrorLogger.Printf("%s", util::fmt::V(status));
  return status;
}

template <typename Record>
absl::Status DecodeInto(const common::Bytes& data, std::optional<Record>& out) {
  Record record{};
  if (absl::Status s = util::conv::FromBytes(data, record); !s.ok()) {
    return s;
  }
  out = std::move(record);
  return absl::OkStatus();
}

}  // namespace

absl::StatusOr<RS485Configs> ParseRS485Config(const common::ConfigBlocks& blocks) {
  RS485Configs configs;
  for (size_t i = 0; i < blocks.headers.size(); ++i) {
    const uint32_t mask = blocks.headers[i].Mask;
    absl::Status s;
    if (mask == data::kRS485ConfigMask) {
      s = DecodeInto(blocks.data[i], configs.config);
    } else if (mask == data::kRS485ConfigExMask) {
      s = DecodeInto(blocks.data[i], configs.config_ex);
    } else {
      s = util::err::Error(absl::StrFormat("Invalid rs485 config mask: %#x", mask));
    }
    if (!s.ok()) {
      return LogError(util::err::Wrap(s, kRS485Block.parse_context));
    }
  }
  if (!configs.config && !configs.config_ex) {
    return LogError(util::err::Error("No RS485 config: false false"));
  }
  return configs;
}

absl::StatusOr<RS485Configs> DefaultRS485Handler::GetConfig(const common::ConnPtr& conn, uint32_t device_id) {
  absl::StatusOr<common::ConfigBlocks> blocks =
      commonHandler_.GetConfig(conn, device_id, data::kRS485ConfigMask | data::kRS485ConfigExMask);
  if (!blocks.ok()) {
    return common::LogConnError(conn, util::err::Wrap(blocks.status(), kRS485Block.get_context));
  }
  return ParseRS485Config(*blocks);
}

}  // namespace proto::command::config::rs485
