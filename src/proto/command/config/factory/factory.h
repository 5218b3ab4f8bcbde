#pragma once

// The factory block (mask 0x1 of the plain pair): read only.

#include <cstdint>

#include "absl/status/statusor.h"
#include "proto/command/config/common/common.h"
#include "proto/command/config/data/factory.h"

namespace proto::command::config::factory {

inline constexpr common::ConfigBlock<data::KXFactoryConfig> kFactoryBlock{
    .mask = 0x00000001,
    .pair = common::CommandPair::kPlain,
    .get_context = "Cannot get factory config",
    .parse_context = "Cannot parse factory config",
};

class FactoryHandler {
 public:
  virtual ~FactoryHandler() = default;
  // Reads the block now: "Cannot get factory config": cause, or "Cannot
  // parse factory config": cause for a block shorter than 188 bytes; each
  // logged with the connection. Blocks the calling thread.
  virtual absl::StatusOr<data::KXFactoryConfig> GetConfig(const common::ConnPtr& conn, uint32_t device_id) = 0;
};

class DefaultFactoryHandler final : public FactoryHandler {
 public:
  explicit DefaultFactoryHandler(common::ConfigCommonHandler& common_handler) : common_handler_(common_handler) {}
  absl::StatusOr<data::KXFactoryConfig> GetConfig(const common::ConnPtr& conn, uint32_t device_id) override {
    return common::GetBlock(common_handler_, conn, device_id, kFactoryBlock);
  }

 private:
  common::ConfigCommonHandler& common_handler_;
};

}  // namespace proto::command::config::factory
