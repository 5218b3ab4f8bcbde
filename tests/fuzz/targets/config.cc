// Configuration replies: the block walk of a reply payload, the IP, RS-485,
// card, Wiegand and thermal block pairs read from it (Wiegand on to its API
// message), and the connection-mode bytes patched into an IP block as a
// device sent it.

#include "fuzz/fuzz_target.h"
#include "proto/command/config/common/common.h"
#include "proto/command/config/connection_mode.h"
#include "gateway/service/wiegand/impl/convert.h"
#include "proto/command/config/card/card.h"
#include "proto/command/config/ip/ip.h"
#include "proto/command/config/rs485/rs485.h"
#include "proto/command/config/wiegand/wiegand.h"
#include "proto/command/config/thermal/thermal.h"
#include "util/conv/field_span.h"

namespace config = proto::command::config;

FUZZ_TARGET(config_reply) {
  absl::StatusOr<config::common::ConfigBlocks> blocks = config::common::GetConfigData(data);
  if (!blocks.ok()) {
    return;
  }
  FUZZ_CHECK(!blocks->data.empty() && blocks->headers.size() == blocks->data.size());
  for (size_t i = 0; i < blocks->data.size(); ++i) {
    FUZZ_CHECK(blocks->data[i].size() <= blocks->headers[i].Size);
  }
  (void)config::ip::ParseIPConfig(*blocks);
  (void)config::rs485::ParseRS485Config(*blocks);
  (void)config::card::ParseCardConfig(*blocks);
  // Wiegand records that pass the read check become the API message.
  absl::StatusOr<config::wiegand::WiegandConfigs> wiegand = config::wiegand::ParseWiegandConfig(*blocks);
  if (wiegand.ok()) {
    namespace wiegand_impl = gateway::service::wiegand::impl;
    const wiegand_impl::KXWiegandConfigs records{wiegand->config, wiegand->multi};
    if (wiegand_impl::CheckWiegandRecords(records).ok()) {
      fuzz::CheckParses(wiegand_impl::ToWiegandConfig(records));
    }
  }
  (void)config::thermal::ParseThermalConfig(*blocks);
}

// The mode change keeps every byte the device sent except the fields it
// writes, so the patched block decodes to the device's record with those
// fields replaced.
FUZZ_TARGET(connection_mode) {
  using config::data::KXIPConfig;
  if (data.size() < 2 * util::conv::WireSize<KXIPConfig>()) {
    return;
  }
  const std::vector<uint8_t> sent(data.begin(), data.begin() + util::conv::WireSize<KXIPConfig>());
  KXIPConfig changed{};
  if (!util::conv::FromBytes(data.subspan(sent.size()), changed).ok()) {
    return;
  }
  std::vector<uint8_t> out = sent;
  const std::vector<uint8_t> encoded = util::conv::ToBytes(changed);
  for (const util::conv::FieldSpan& span :
       {config::kModeSpan, config::kServerAddrSpan, config::kServerPortSpan, config::kSSLServerPortSpan}) {
    util::conv::CopyFieldBytes(encoded, out, span);
  }
  KXIPConfig patched{};
  FUZZ_CHECK(util::conv::FromBytes(out, patched).ok());
  FUZZ_CHECK(patched.ConnectionMode == changed.ConnectionMode && patched.ServerPort == changed.ServerPort &&
             patched.SSLServerPort == changed.SSLServerPort);
}

namespace {

template <typename First, typename Second>
fuzz::Bytes PairPayload(const config::common::BlockPairRow<First, Second>& row, bool both) {
  First first{};
  Second second{};
  auto [headers, data] = config::common::MakeBlockPairData(row, both ? &first : nullptr, &second);
  auto payload = config::common::MakeConfigPayload(headers, data);
  FUZZ_CHECK(payload.ok());
  const auto bytes = payload->payload.span();
  return fuzz::Bytes(bytes.begin(), bytes.end());
}

}  // namespace

FUZZ_SEEDS(config_reply) {
  fuzz::Bytes cut = PairPayload(config::ip::kIPBlocks, true);
  cut.resize(cut.size() / 2);
  return {PairPayload(config::ip::kIPBlocks, true), PairPayload(config::ip::kIPBlocks, false),
          PairPayload(config::rs485::kRS485Blocks, true), PairPayload(config::rs485::kRS485Blocks, false),
          PairPayload(config::card::kCardBlocks, true),   PairPayload(config::card::kCardBlocks, false),
          PairPayload(config::wiegand::kWiegandBlocks, true), cut,
          PairPayload(config::thermal::kThermalBlocks, true), PairPayload(config::thermal::kThermalBlocks, false)};
}

FUZZ_SEEDS(connection_mode) {
  config::data::KXIPConfig device{};
  config::data::KXIPConfig changed{};
  changed.ConnectionMode = config::data::ConnectionMode::DEVICE_TO_SERVER;
  changed.ServerPort = 51211;
  fuzz::Bytes seed = util::conv::ToBytes(device);
  const fuzz::Bytes tail = util::conv::ToBytes(changed);
  seed.insert(seed.end(), tail.begin(), tail.end());
  return {seed};
}
