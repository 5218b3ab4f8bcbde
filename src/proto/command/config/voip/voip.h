#pragma once

// The VoIP blocks: legacy (0x00040000 of the plain pair) and extended
// (0x00000100 of the EX pair), each a uniform block. The records carry the
// account password and authorisation code: no handler here logs a record.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/voip.h"

namespace proto::command::config::voip {

inline constexpr common::ConfigBlock<data::KXVoipConfig> kVoipBlock{
    .mask = data::kVoipConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get voip config",
    .parse_context = "Cannot parse voip config",
};
static_assert(kVoipBlock.Header() == proto::packet::PayloadHeader{0x40000, 7020});

inline constexpr common::ConfigBlock<data::KXVoipConfigExt> kVoipExBlock{
    .mask = data::kVoipConfigExMask,
    .pair = common::CommandPair::kEx,
    .get_context = "Cannot get voip config ex",
    .parse_context = "Cannot parse voip config ex",
};
static_assert(kVoipExBlock.Header() == proto::packet::PayloadHeader{0x100, 27280});

using VoipHandler = common::BlockHandler<data::KXVoipConfig>;
using DefaultVoipHandler = common::DefaultBlockHandler<kVoipBlock>;
using VoipExHandler = common::BlockHandler<data::KXVoipConfigExt>;
using DefaultVoipExHandler = common::DefaultBlockHandler<kVoipExBlock>;

}  // namespace proto::command::config::voip
