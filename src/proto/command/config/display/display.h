/*
 * Binds the display record to the common block code: the row supplies mask, pair and error texts,
 * and the aliases expose the generic handler.
 */
#pragma once

// The display block (0x00000400 of the plain pair), a uniform block.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/display.h"

namespace proto::command::config::display {

inline constexpr common::ConfigBlock<data::KXDisplayConfig> kDisplayBlock{
    .mask = data::kDisplayConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get display config",
    .parse_context = "Cannot parse display config",
};
// Compile-time check of the write header: mask 0x400 with a 76-byte record, so a change in the
// record's layout stops the build.
static_assert(kDisplayBlock.Header() == proto::packet::PayloadHeader{0x400, 76});

using DisplayHandler = common::BlockHandler<data::KXDisplayConfig>;
using DefaultDisplayHandler = common::DefaultBlockHandler<kDisplayBlock>;

}  // namespace proto::command::config::display
