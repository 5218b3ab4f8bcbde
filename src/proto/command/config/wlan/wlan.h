#pragma once

// The WLAN block (0x00000010 of the plain pair), a uniform block. A
// single-device read and write log the record at debug level with the
// network key shown as a mark; the Multi write logs no such line.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/wlan_config.h"

namespace proto::command::config::wlan {

inline constexpr common::ConfigBlock<data::KXWLANConfig> kWLANBlock{
    .mask = data::kWLANConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get wlan config",
    .parse_context = "Cannot parse wlan config",
    .debug_name = "WLAN",
};
static_assert(kWLANBlock.Header() == proto::packet::PayloadHeader{0x10, 132});

using WLANHandler = common::BlockHandler<data::KXWLANConfig>;
using DefaultWLANHandler = common::DefaultBlockHandler<kWLANBlock>;

}  // namespace proto::command::config::wlan
