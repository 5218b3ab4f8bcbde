#pragma once

// The status block (0x00001000 of the plain pair), a uniform block: the
// record goes out exactly as the caller holds it.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/system.h"

namespace proto::command::config::status {

inline constexpr common::ConfigBlock<data::KXStatusConfig> kStatusBlock{
    .mask = data::kStatusConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get status config",
    .parse_context = "Cannot parse status config",
};
static_assert(kStatusBlock.Header() == proto::packet::PayloadHeader{0x1000, 724});

using StatusHandler = common::BlockHandler<data::KXStatusConfig>;
using DefaultStatusHandler = common::DefaultBlockHandler<kStatusBlock>;

}  // namespace proto::command::config::status
