#pragma once

// The input block (0x00080000 of the plain pair), a uniform block. The
// facade offers it; no service reads or writes it yet.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/input.h"

namespace proto::command::config::input {

inline constexpr common::ConfigBlock<data::KXInputConfig> kInputBlock{
    .mask = data::kInputConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get input config",
    .parse_context = "Cannot parse input config",
};
static_assert(kInputBlock.Header() == proto::packet::PayloadHeader{0x80000, 196});

using InputHandler = common::BlockHandler<data::KXInputConfig>;
using DefaultInputHandler = common::DefaultBlockHandler<kInputBlock>;

}  // namespace proto::command::config::input
