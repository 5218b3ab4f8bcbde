#pragma once

// The Wiegand blocks. The Wiegand block (0x2000) and the Wiegand multi block
// (0x2000000) are read together (mask 0x2002000; a reply must hold both) and
// written together, the multi block only when given. The Wiegand device
// block (0x100000) is a uniform block without a Multi form, read and written
// on a parent's connection with the Wiegand slave's own ID in the request.

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/config/common/block.h"
#include "proto/command/config/common/block_pair.h"
#include "proto/command/config/data/wiegand.h"

namespace proto::command::config::wiegand {

// "Invalid wiegand config mask: 0x…".
absl::Status InvalidWiegandMask(uint32_t mask);
// "Incomplete wiegand config: <Wiegand block seen> <multi block seen>"
// unless both came.
absl::Status BothWiegandBlocks(bool has_config, bool has_multi);

inline constexpr common::BlockPairRow<data::KXWiegandConfig, data::KXWiegandMultiConfig> kWiegandBlocks{
    .first = {data::kWiegandConfigMask, common::CommandPair::kPlain, "Cannot get wiegand config",
              "Cannot parse wiegand config"},
    .second = {data::kWiegandMultiConfigMask, common::CommandPair::kPlain, "Cannot get wiegand config",
               "Cannot parse wiegand config"},
    .invalid_mask = InvalidWiegandMask,
    .check = BothWiegandBlocks,
};
static_assert(kWiegandBlocks.first.Header() == proto::packet::PayloadHeader{0x2000, 312});
static_assert(kWiegandBlocks.second.Header() == proto::packet::PayloadHeader{0x2000000, 4592});

inline constexpr common::ConfigBlock<data::KXWiegandDeviceConfig> kWiegandDeviceBlock{
    .mask = data::kWiegandDeviceConfigMask,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get wiegand device config",
    .parse_context = "Cannot parse wiegand config",
};
static_assert(kWiegandDeviceBlock.Header() == proto::packet::PayloadHeader{0x100000, 208});

// Only its single-device operations are used: the block has no Multi form.
using WiegandDeviceHandler = common::BlockHandler<data::KXWiegandDeviceConfig>;
using DefaultWiegandDeviceHandler = common::DefaultBlockHandler<kWiegandDeviceBlock>;

struct WiegandConfigs {
  data::KXWiegandConfig config;
  data::KXWiegandMultiConfig multi;
};

// Every operation blocks its calling thread for the device exchange; any
// number of threads may call at once.
class WiegandHandler {
 public:
  virtual ~WiegandHandler() = default;
  // "Cannot get wiegand config": cause (logged with the connection);
  // "Cannot parse wiegand config": "Invalid wiegand config mask: 0x…" or the
  // decode error; "Incomplete wiegand config: <bool> <bool>".
  virtual absl::StatusOr<WiegandConfigs> GetConfig(const common::ConnPtr& conn, uint32_t device_id) = 0;
  // Block 0x2000 and, when `multi` is given, block 0x2000000 behind it; the
  // codec's or the transport's error unchanged.
  virtual absl::Status SetConfig(const common::ConnPtr& conn, uint32_t device_id,
                                 const data::KXWiegandConfig& config, const data::KXWiegandMultiConfig* multi) = 0;
  virtual std::vector<common::DeviceError> SetConfigMulti(const common::ConnTable& targets,
                                                          const data::KXWiegandConfig& config,
                                                          const data::KXWiegandMultiConfig* multi) = 0;
};

class DefaultWiegandHandler final : public WiegandHandler {
 public:
  explicit DefaultWiegandHandler(common::ConfigCommonHandler& common_handler) : common_handler_(common_handler) {}

  absl::StatusOr<WiegandConfigs> GetConfig(const common::ConnPtr& conn, uint32_t device_id) override;
  absl::Status SetConfig(const common::ConnPtr& conn, uint32_t device_id, const data::KXWiegandConfig& config,
                         const data::KXWiegandMultiConfig* multi) override;
  std::vector<common::DeviceError> SetConfigMulti(const common::ConnTable& targets,
                                                  const data::KXWiegandConfig& config,
                                                  const data::KXWiegandMultiConfig* multi) override;

 private:
  common::ConfigCommonHandler& common_handler_;
};

// The reply walk: both records, or the errors of GetConfig after its read.
absl::StatusOr<WiegandConfigs> ParseWiegandConfig(const common::ConfigBlocks& blocks);

}  // namespace proto::command::config::wiegand
