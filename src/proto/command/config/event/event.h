#pragma once

// The event block (0x00800000 of the plain pair), a uniform block. Not to be
// confused with the event-log commands (proto/command/event).

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/event_config.h"

namespace proto::command::config::event {

inline constexpr common::ConfigBlock<data::KXEventConfig> kEventBlock{
    .mask = data::kEventConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get event config",
    .parse_context = "Cannot parse event config",
};
static_assert(kEventBlock.Header() == proto::packet::PayloadHeader{0x00800000, 292});

using EventConfigHandler = common::BlockHandler<data::KXEventConfig>;
using DefaultEventConfigHandler = common::DefaultBlockHandler<kEventBlock>;

}  // namespace proto::command::config::event
