#pragma once

// The face block (0x00000100 of the plain pair), a uniform block.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/biometric_config.h"

namespace proto::command::config::face {

inline constexpr common::ConfigBlock<data::KXFaceConfig> kFaceBlock{
    .mask = data::kFaceConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get face config",
    .parse_context = "Cannot parse face config",
};
static_assert(kFaceBlock.Header() == proto::packet::PayloadHeader{0x100, 38});

using FaceConfigHandler = common::BlockHandler<data::KXFaceConfig>;
using DefaultFaceConfigHandler = common::DefaultBlockHandler<kFaceBlock>;

}  // namespace proto::command::config::face
