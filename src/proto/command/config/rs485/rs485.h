#pragma once

// The RS-485 blocks: both are asked for in one request (mask 0x10000008)
// and the reply's blocks are picked by mask. Read side.

#include <cstdint>
#include <optional>

#include "absl/status/statusor.h"
#include "proto/command/config/common/block_pair.h"
#include "proto/command/config/common/common.h"
#include "proto/command/config/data/rs485.h"

namespace proto::command::config::rs485 {

// What a read returns: at least one of the two is present.
struct RS485Configs {
  std::optional<data::KXRS485Config> config;
  std::optional<data::KXRS485ConfigEx> config_ex;
};

inline constexpr common::ConfigBlock<data::KXRS485Config> kRS485Block{
    data::kRS485ConfigMask, common::CommandPair::kPlain, "Cannot get RS485 config", "Cannot parse RS485 config"};
inline constexpr common::ConfigBlock<data::KXRS485ConfigEx> kRS485ExBlock{
    data::kRS485ConfigExMask, common::CommandPair::kPlain, "Cannot get RS485 config", "Cannot parse RS485 config"};

// "Invalid rs485 config mask: 0x…".
absl::Status InvalidRS485Mask(uint32_t mask);
// Either block will do; "No RS485 config: false false" when neither came.
absl::Status EitherRS485Block(bool has_config, bool has_config_ex);

inline constexpr common::BlockPairRow<data::KXRS485Config, data::KXRS485ConfigEx> kRS485Blocks{
    .first = kRS485Block,
    .second = kRS485ExBlock,
    .invalid_mask = InvalidRS485Mask,
    .check = EitherRS485Block,
};

class RS485Handler {
 public:
  virtual ~RS485Handler() = default;
  // Reads both blocks now. Errors: "Cannot get RS485 config": cause (logged
  // with the connection); "Cannot parse RS485 config": "Invalid rs485 config
  // mask: 0x…" or the decode error; "No RS485 config: false false" when the
  // reply has neither block. Blocks the calling thread.
  virtual absl::StatusOr<RS485Configs> GetConfig(const common::ConnPtr& conn, uint32_t device_id) = 0;
};

class DefaultRS485Handler final : public RS485Handler {
 public:
  explicit DefaultRS485Handler(common::ConfigCommonHandler& common_handler) : commonHandler_(common_handler) {}
  absl::StatusOr<RS485Configs> GetConfig(const common::ConnPtr& conn, uint32_t device_id) override;

 private:
  common::ConfigCommonHandler& commonHandler_;
};

// The reply parser: walks the blocks in order (a block that comes twice:
// the later one counts).
absl::StatusOr<RS485Configs> ParseRS485Config(const common::ConfigBlocks& blocks);

}  // namespace proto::command::config::rs485
