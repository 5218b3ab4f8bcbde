#pragma once

// The thermal blocks of the EX pair, read together (mask 0xC) and written
// together: face ext (0x4) and the thermal camera (0x8). A reply needs the
// face ext block; a missing camera block reads as an all-zero record.

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/config/common/block.h"
#include "proto/command/config/common/block_pair.h"
#include "proto/command/config/data/thermal.h"

namespace proto::command::config::thermal {

// "Invalid thermal config mask: 0x…".
absl::Status InvalidThermalMask(uint32_t mask);
// "Incomplete Thermal config: <face ext seen> <camera seen>" unless the face
// ext block came.
absl::Status FaceExtBlock(bool has_face_ext, bool has_camera);

inline constexpr common::BlockPairRow<data::KXFaceConfigExt, data::KXThermalCameraConfig> kThermalBlocks{
    .first = {data::kFaceConfigExtMask, common::CommandPair::kEx, "Cannot get Thermal config",
              "Cannot parse Thermal config"},
    .second = {data::kThermalCameraConfigMask, common::CommandPair::kEx, "Cannot get Thermal config",
               "Cannot parse Thermal config"},
    .invalid_mask = InvalidThermalMask,
    .check = FaceExtBlock,
};
static_assert(kThermalBlocks.first.Header() == proto::packet::PayloadHeader{0x4, 16});
static_assert(kThermalBlocks.second.Header() == proto::packet::PayloadHeader{0x8, 12});

struct ThermalConfigs {
  data::KXFaceConfigExt face_ext;
  data::KXThermalCameraConfig camera;

  bool operator==(const ThermalConfigs&) const = default;
};

// The reply walk and the rule, without I/O (also a fuzz target).
absl::StatusOr<ThermalConfigs> ParseThermalConfig(const common::ConfigBlocks& blocks);

// Every operation blocks its calling thread for the device exchange; any
// number of threads may call at once.
class ThermalHandler {
 public:
  virtual ~ThermalHandler() = default;
  // "Cannot get Thermal config": cause (logged with the connection);
  // "Cannot parse Thermal config": "Invalid thermal config mask: 0x…" or the
  // decode error; "Incomplete Thermal config: false <bool>".
  virtual absl::StatusOr<ThermalConfigs> GetConfig(const common::ConnPtr& conn, uint32_t device_id) = 0;
  // One EX write: block 0x4, then block 0x8; the codec's or the transport's
  // error unchanged.
  virtual absl::Status SetConfig(const common::ConnPtr& conn, uint32_t device_id, const ThermalConfigs& configs) = 0;
  virtual std::vector<common::DeviceError> SetConfigMulti(const common::ConnTable& targets,
                                                          const ThermalConfigs& configs) = 0;
};

class DefaultThermalHandler final : public ThermalHandler {
 public:
  explicit DefaultThermalHandler(common::ConfigCommonHandler& common_handler) : common_handler_(common_handler) {}

  absl::StatusOr<ThermalConfigs> GetConfig(const common::ConnPtr& conn, uint32_t device_id) override;
  absl::Status SetConfig(const common::ConnPtr& conn, uint32_t device_id, const ThermalConfigs& configs) override;
  std::vector<common::DeviceError> SetConfigMulti(const common::ConnTable& targets,
                                                  const ThermalConfigs& configs) override;

 private:
  common::ConfigCommonHandler& common_handler_;
};

}  // namespace proto::command::config::thermal
