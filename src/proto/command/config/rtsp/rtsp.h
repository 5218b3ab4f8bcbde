#pragma once

// The RTSP block (0x00000080 of the EX pair), a uniform block. Its record
// carries the account password: no handler here logs a record.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/voip.h"

namespace proto::command::config::rtsp {

inline constexpr common::ConfigBlock<data::KXRtspConfig> kRtspBlock{
    .mask = data::kRtspConfigMask,
    .pair = common::CommandPair::kEx,
    .get_context = "Cannot get rtsp config",
    .parse_context = "Cannot parse rtsp config",
};
static_assert(kRtspBlock.Header() == proto::packet::PayloadHeader{0x80, 356});

using RtspHandler = common::BlockHandler<data::KXRtspConfig>;
using DefaultRtspHandler = common::DefaultBlockHandler<kRtspBlock>;

}  // namespace proto::command::config::rtsp
