#pragma once

// The time-and-attendance block (0x00200000 of the plain pair), a uniform
// block: the record goes out exactly as the caller holds it.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/tna.h"

namespace proto::command::config::tna {

inline constexpr common::ConfigBlock<data::KXTNAConfig> kTNABlock{
    .mask = data::kTNAConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get tna config",
    .parse_context = "Cannot parse tna config",
};
static_assert(kTNABlock.Header() == proto::packet::PayloadHeader{0x200000, 900});

using TNAHandler = common::BlockHandler<data::KXTNAConfig>;
using DefaultTNAHandler = common::DefaultBlockHandler<kTNABlock>;

}  // namespace proto::command::config::tna
