#pragma once

// The authentication blocks, both uniform: the legacy record (0x00000020 of
// the plain pair) and the extended record (0x00000001 of the EX pair; the
// same bit under the plain pair is the factory block). Which one a device
// takes is the Auth service's choice.

#include "proto/command/config/common/block.h"
#include "proto/command/config/data/auth.h"

namespace proto::command::config::auth {

inline constexpr common::ConfigBlock<data::KXAuthConfig> kAuthBlock{
    .mask = data::kAuthConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get auth config",
    .parse_context = "Cannot parse auth config",
};
static_assert(kAuthBlock.Header() == proto::packet::PayloadHeader{0x20, 444});

inline constexpr common::ConfigBlock<data::KXAuthConfigEx> kAuthExBlock{
    .mask = data::kAuthConfigExMask,
    .pair = common::CommandPair::kEx,
    .get_context = "Cannot get auth config ex",
    .parse_context = "Cannot parse auth config ex",
};
static_assert(kAuthExBlock.Header() == proto::packet::PayloadHeader{0x1, 1144});

using AuthHandler = common::BlockHandler<data::KXAuthConfig>;
using DefaultAuthHandler = common::DefaultBlockHandler<kAuthBlock>;
using AuthExHandler = common::BlockHandler<data::KXAuthConfigEx>;
using DefaultAuthExHandler = common::DefaultBlockHandler<kAuthExBlock>;

}  // namespace proto::command::config::auth
