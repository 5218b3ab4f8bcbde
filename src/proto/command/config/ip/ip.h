#pragma once

// The IP blocks: the IP block (0x00000004) and the IP ext block (0x00400000)
// of the plain pair, always read together (mask 0x00400004) and written
// together, in that order, in one request. A reply must hold both.

#include <cstdint>
#include <functional>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/config/common/block_pair.h"
#include "proto/command/config/data/ip_config.h"

namespace proto::command::config::ip {

using common::Bytes;
using common::ConnPtr;
using common::ConnTable;
using common::DeviceError;

// "Invalid ip config mask: 0x…".
absl::Status InvalidIPMask(uint32_t mask);
// "Incomplete IP config: <IP block seen> <IP ext block seen>" unless both.
absl::Status BothIPBlocks(bool has_config, bool has_ext);

inline constexpr common::BlockPairRow<data::KXIPConfig, data::KXIPConfigExt> kIPBlocks{
    .first = {data::kIPConfigMask, common::CommandPair::kPlain, "Cannot get IP config", "Cannot parse IP config"},
    .second = {data::kIPConfigExtMask, common::CommandPair::kPlain, "Cannot get IP config",
               "Cannot parse IP config"},
    .invalid_mask = InvalidIPMask,
    .check = BothIPBlocks,
};

struct IPConfigs {
  data::KXIPConfig config;
  data::KXIPConfigExt ext;
};

// A read that keeps the records' bytes as the device sent them (each cut to
// its record's size), for a change that must leave every byte it does not
// mean to change as it was.
struct IPConfigWire {
  IPConfigs records;
  Bytes config;  // 108 bytes
  Bytes ext;     // 304 bytes
};
using WireCallback = std::function<void(absl::StatusOr<IPConfigWire>)>;

// Every blocking operation blocks its calling thread for the device exchange;
// asynchronous ones call back once on an I/O thread. Any number of threads
// may call at once.
class IPHandler {
 public:
  virtual ~IPHandler() = default;
  // "Cannot get IP config": cause (logged with the connection); "Cannot parse
  // IP config": "Invalid ip config mask: 0x…" or the decode error; "Incomplete
  // IP config: <bool> <bool>".
  virtual absl::StatusOr<IPConfigs> GetConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Both blocks in one request; the codec's or transport's error unchanged.
  virtual absl::Status SetConfig(const ConnPtr& conn, uint32_t device_id, const data::KXIPConfig& config,
                                 const data::KXIPConfigExt& ext) = 0;
  virtual std::vector<DeviceError> SetConfigMulti(const ConnTable& targets, const data::KXIPConfig& config,
                                                  const data::KXIPConfigExt& ext) = 0;

  // The read of GetConfig, keeping the bytes.
  virtual void GetConfigWireAsync(const ConnPtr& conn, uint32_t device_id, WireCallback done) = 0;
  // Writes `wire.config` and `wire.ext` as they are, as SetConfig writes the
  // records.
  virtual void SetConfigWireAsync(const ConnPtr& conn, uint32_t device_id, const IPConfigWire& wire,
                                  common::DoneCallback done) = 0;
};

class DefaultIPHandler final : public IPHandler {
 public:
  explicit DefaultIPHandler(common::ConfigCommonHandler& common_handler) : common_handler_(common_handler) {}

  absl::StatusOr<IPConfigs> GetConfig(const ConnPtr& conn, uint32_t device_id) override;
  absl::Status SetConfig(const ConnPtr& conn, uint32_t device_id, const data::KXIPConfig& config,
                         const data::KXIPConfigExt& ext) override;
  std::vector<DeviceError> SetConfigMulti(const ConnTable& targets, const data::KXIPConfig& config,
                                          const data::KXIPConfigExt& ext) override;
  void GetConfigWireAsync(const ConnPtr& conn, uint32_t device_id, WireCallback done) override;
  void SetConfigWireAsync(const ConnPtr& conn, uint32_t device_id, const IPConfigWire& wire,
                          common::DoneCallback done) override;

 private:
  common::ConfigCommonHandler& common_handler_;
};

// The reply walk: both records, or the errors of GetConfig after its read.
absl::StatusOr<IPConfigs> ParseIPConfig(const common::ConfigBlocks& blocks);

}  // namespace proto::command::config::ip
