#pragma once

// The barcode block (0x00000010 of the EX pair; under the plain pair that
// mask is the WLAN block): the QR and barcode reader settings, a uniform
// block.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/card_config.h"

namespace proto::command::config::barcode {

inline constexpr common::ConfigBlock<data::KXBarcodeConfig> kBarcodeBlock{
    .mask = data::kBarcodeConfigMask,
    .pair = common::CommandPair::kEx,
    .get_context = "Cannot get barcode config",
    .parse_context = "Cannot parse barcode config",
};
static_assert(kBarcodeBlock.Header() == proto::packet::PayloadHeader{0x10, 16});

using BarcodeHandler = common::BlockHandler<data::KXBarcodeConfig>;
using DefaultBarcodeHandler = common::DefaultBlockHandler<kBarcodeBlock>;

}  // namespace proto::command::config::barcode
