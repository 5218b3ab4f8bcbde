#pragma once

// The system block (0x00000002 of the plain pair), a uniform block: the
// record goes out exactly as the caller holds it.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/system.h"

namespace proto::command::config::system {

inline constexpr common::ConfigBlock<data::KXSystemConfig> kSystemBlock{
    .mask = data::kSystemConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get system config",
    .parse_context = "Cannot parse system config",
};
static_assert(kSystemBlock.Header() == proto::packet::PayloadHeader{0x2, 808});

using SystemHandler = common::BlockHandler<data::KXSystemConfig>;
using DefaultSystemHandler = common::DefaultBlockHandler<kSystemBlock>;

}  // namespace proto::command::config::system
