#pragma once

// The RS-485 blocks: both are asked for in one request (mask 0x10000008)
// and the reply's blocks are picked by mask; a write carries the records
// given, the legacy block first.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "absl/status/status.h"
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

// A read keeping the bytes of each block as the device sent them (an absent
// block: no record and no bytes).
using RS485ConfigWire = common::BlockPairWire<data::KXRS485Config, data::KXRS485ConfigEx>;
using WireCallback = std::function<void(absl::StatusOr<RS485ConfigWire>)>;

// Blocking operations block their calling thread for the device exchange;
// asynchronous ones call back once on an I/O thread. Any number of threads
// may call at once.
class RS485Handler {
 public:
  virtual ~RS485Handler() = default;
  // Reads both blocks now. Errors: "Cannot get RS485 config": cause (logged
  // with the connection); "Cannot parse RS485 config": "Invalid rs485 config
  // mask: 0x…" or the decode error; "No RS485 config: false false" when the
  // reply has neither block.
  virtual absl::StatusOr<RS485Configs> GetConfig(const common::ConnPtr& conn, uint32_t device_id) = 0;
  // One write with block {0x8, 1092} when `config` is given and block
  // {0x10000000, 3180} when `config_ex` is; neither: the main header alone.
  // The codec's or the transport's error unchanged.
  virtual absl::Status SetConfig(const common::ConnPtr& conn, uint32_t device_id,
                                 const data::KXRS485Config* config, const data::KXRS485ConfigEx* config_ex) = 0;
  virtual std::vector<common::DeviceError> SetConfigMulti(const common::ConnTable& targets,
                                                          const data::KXRS485Config* config,
                                                          const data::KXRS485ConfigEx* config_ex) = 0;
  // The read of GetConfig, keeping the bytes.
  virtual void GetConfigWireAsync(const common::ConnPtr& conn, uint32_t device_id, WireCallback done) = 0;
  // Writes the byte runs of `wire` that are present, as SetConfig writes
  // the records.
  virtual void SetConfigWireAsync(const common::ConnPtr& conn, uint32_t device_id, const RS485ConfigWire& wire,
                                  common::DoneCallback done) = 0;
};

class DefaultRS485Handler final : public RS485Handler {
 public:
  explicit DefaultRS485Handler(common::ConfigCommonHandler& common_handler) : common_handler_(common_handler) {}
  absl::StatusOr<RS485Configs> GetConfig(const common::ConnPtr& conn, uint32_t device_id) override;
  absl::Status SetConfig(const common::ConnPtr& conn, uint32_t device_id, const data::KXRS485Config* config,
                         const data::KXRS485ConfigEx* config_ex) override;
  std::vector<common::DeviceError> SetConfigMulti(const common::ConnTable& targets,
                                                  const data::KXRS485Config* config,
                                                  const data::KXRS485ConfigEx* config_ex) override;
  void GetConfigWireAsync(const common::ConnPtr& conn, uint32_t device_id, WireCallback done) override;
  void SetConfigWireAsync(const common::ConnPtr& conn, uint32_t device_id, const RS485ConfigWire& wire,
                          common::DoneCallback done) override;

 private:
  common::ConfigCommonHandler& common_handler_;
};

// The reply parser: walks the blocks in order (a block that comes twice:
// the later one counts).
absl::StatusOr<RS485Configs> ParseRS485Config(const common::ConfigBlocks& blocks);

}  // namespace proto::command::config::rs485
