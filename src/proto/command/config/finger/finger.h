/*
 * Binds the fingerprint record to the common block code: the row supplies its mask, command pair
 * and error texts, and the aliases expose the generic read/write handler.
 */
#pragma once

// The fingerprint block (0x00000080 of the plain pair), a uniform block.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/biometric_config.h"

namespace proto::command::config::finger {

inline constexpr common::ConfigBlock<data::KXFingerprintConfig> kFingerBlock{
    .mask = data::kFingerprintConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get fingerprint config",
    .parse_context = "Cannot parse fingerprint config",
};
// Pins the block header at compile time: mask 0x80 and a 44-byte record, so a layout change fails
// the build.
static_assert(kFingerBlock.Header() == proto::packet::PayloadHeader{0x80, 44});

using FingerConfigHandler = common::BlockHandler<data::KXFingerprintConfig>;
using DefaultFingerConfigHandler = common::DefaultBlockHandler<kFingerBlock>;

}  // namespace proto::command::config::finger
