#pragma once

// The daylight-saving block (0x40000000 of the plain pair), a uniform block.
// A single-device read logs "Get DST config: %+v" and a single-device write
// "Set DST config: %+v %+v" (record and block header) at debug level; the
// handler does not look at NumSchedules (the Time service checks it).

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/dst_config.h"

namespace proto::command::config::dst {

inline constexpr common::ConfigBlock<data::KXDSTConfig> kDSTBlock{
    .mask = data::kDSTConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get dst config",
    .parse_context = "Cannot parse dst config",
    .debug_name = "DST",
};
static_assert(kDSTBlock.Header() == proto::packet::PayloadHeader{0x40000000, 80});

using DSTHandler = common::BlockHandler<data::KXDSTConfig>;
using DefaultDSTHandler = common::DefaultBlockHandler<kDSTBlock>;

}  // namespace proto::command::config::dst
