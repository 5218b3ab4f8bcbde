#pragma once

// The trigger-action block (0x00000200 of the plain pair), a uniform block
// with a per-device adjustment: before a table goes out, every trigger and
// action DeviceID of 0 among its used slots becomes the target's ID; each
// target of a Multi write gets its own copy, the caller's record is never
// changed.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/action.h"

namespace proto::command::config::action {

inline constexpr common::ConfigBlock<data::KXTriggerActionConfig> kActionBlock{
    .mask = data::kTriggerActionConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get action config",
    .parse_context = "Cannot parse action config",
    .adjust = data::FillDeviceIDs,
};
static_assert(kActionBlock.Header() == proto::packet::PayloadHeader{0x200, 6180});

using ActionHandler = common::BlockHandler<data::KXTriggerActionConfig>;
using DefaultActionHandler = common::DefaultBlockHandler<kActionBlock>;

}  // namespace proto::command::config::action
