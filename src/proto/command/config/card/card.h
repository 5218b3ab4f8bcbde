#pragma once

// The card blocks: the card block (0x00000040) and the SEOS card block
// (0x20000000) of the plain pair, read together (mask 0x20000040) and
// written together, the card block first; the SEOS block is optional on
// both sides. And the 1x card block (0x01000000), a uniform block.

#include <cstdint>
#include <optional>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/config/common/block.h"
#include "proto/command/config/common/block_pair.h"
#include "proto/command/config/data/card_config.h"

namespace proto::command::config::card {

using common::ConnPtr;
using common::ConnTable;
using common::DeviceError;

// "Invalid card config mask: <mask in decimal>".
absl::Status InvalidCardMask(uint32_t mask);
// "No card config" without the card block; without the SEOS block only the
// warning "No SEOS config".
absl::Status CardBlockRequired(bool has_card, bool has_seos);

inline constexpr common::BlockPairRow<data::KXCardConfig, data::KXCardConfigEx> kCardBlocks{
    .first = {data::kCardConfigMask, common::CommandPair::kPlain, "Cannot get card config",
              "Cannot parse card config"},
    .second = {data::kCardConfigExMask, common::CommandPair::kPlain, "Cannot get card config",
               "Cannot parse card config"},
    .invalid_mask = InvalidCardMask,
    .check = CardBlockRequired,
};
static_assert(kCardBlocks.Mask() == 0x20000040);

inline constexpr common::ConfigBlock<data::KX1CardConfig> kCard1xBlock{
    .mask = data::kCard1xConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get card1x config",
    .parse_context = "Cannot parse card1x config",
};
static_assert(kCard1xBlock.Header() == proto::packet::PayloadHeader{0x01000000, 128});

using Card1xHandler = common::BlockHandler<data::KX1CardConfig>;
using DefaultCard1xHandler = common::DefaultBlockHandler<kCard1xBlock>;

// The card record and, when the device holds one, the SEOS record.
struct CardConfigs {
  data::KXCardConfig config;
  std::optional<data::KXCardConfigEx> seos;
};

// Every operation blocks its calling thread for the device exchange; any
// number of threads may call at once.
class CardConfigHandler {
 public:
  virtual ~CardConfigHandler() = default;
  // "Cannot get card config": cause (logged with the connection); "Cannot
  // parse card config": "Invalid card config mask: <n>" or the decode error;
  // "No card config" when the reply lacks the card block.
  virtual absl::StatusOr<CardConfigs> GetConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The card block, then the SEOS block when `seos` is not null, in one
  // request (Param2 0x40 or 0x20000040); the codec's or transport's error.
  virtual absl::Status SetConfig(const ConnPtr& conn, uint32_t device_id, const data::KXCardConfig& config,
                                 const data::KXCardConfigEx* seos) = 0;
  // The same bytes, encoded once, to every target.
  virtual std::vector<DeviceError> SetConfigMulti(const ConnTable& targets, const data::KXCardConfig& config,
                                                  const data::KXCardConfigEx* seos) = 0;
};

class DefaultCardConfigHandler final : public CardConfigHandler {
 public:
  explicit DefaultCardConfigHandler(common::ConfigCommonHandler& common_handler) : common_handler_(common_handler) {}

  absl::StatusOr<CardConfigs> GetConfig(const ConnPtr& conn, uint32_t device_id) override;
  absl::Status SetConfig(const ConnPtr& conn, uint32_t device_id, const data::KXCardConfig& config,
                         const data::KXCardConfigEx* seos) override;
  std::vector<DeviceError> SetConfigMulti(const ConnTable& targets, const data::KXCardConfig& config,
                                          const data::KXCardConfigEx* seos) override;

 private:
  common::ConfigCommonHandler& common_handler_;
};

// The reply walk: the records, or the errors of GetConfig after its read.
absl::StatusOr<CardConfigs> ParseCardConfig(const common::ConfigBlocks& blocks);

}  // namespace proto::command::config::card
