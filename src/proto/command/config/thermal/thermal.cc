/*
 * Reads and writes the face ext and thermal camera blocks as one pair, through the shared
 * block-pair helpers bound to kThermalBlocks. Both read paths, the I/O-free ParseThermalConfig and
 * GetConfig's device reply, end in ToConfigs, which passes any error through and turns a parsed
 * pair into ThermalConfigs. Writes hand both records of ThermalConfigs to the same pair helpers,
 * so the camera block is written even when a read filled it with a default.
 */
#include "proto/command/config/thermal/thermal.h"

#include "absl/strings/str_format.h"
#include "util/err/error.h"
#include "util/fmt/value.h"

namespace proto::command::config::thermal {
namespace {

// An error from the pair helper is returned as is; otherwise first is dereferenced unchecked, and
// a missing second becomes a value-initialised KXThermalCameraConfig through value_or.
absl::StatusOr<ThermalConfigs> ToConfigs(
    absl::StatusOr<common::BlockPair<data::KXFaceConfigExt, data::KXThermalCameraConfig>> pair) {
  if (!pair.ok()) {
    return pair.status();
  }
  // The rule has seen the face ext block; the camera block may be missing.
  return ThermalConfigs{std::move(*pair->first), pair->second.value_or(data::KXThermalCameraConfig{})};
}

}  // namespace

absl::Status InvalidThermalMask(uint32_t mask) {
  return util::err::Error(absl::StrFormat("Invalid thermal config mask: %#x", mask));
}

// has_camera only feeds the message, so (true, false) and (true, true) both pass; (false, true)
// fails and names both flags.
absl::Status FaceExtBlock(bool has_face_ext, bool has_camera) {
  if (has_face_ext) {
    return absl::OkStatus();
  }
  return util::err::Error(absl::StrFormat("Incomplete Thermal config: %s %s", util::fmt::V(has_face_ext),
                                          util::fmt::V(has_camera)));
}

absl::StatusOr<ThermalConfigs> ParseThermalConfig(const common::ConfigBlocks& blocks) {
  return ToConfigs(common::ParseBlockPair(kThermalBlocks, blocks));
}

// ReadConfig gets the first row's command pair, which both rows share (kEx), and the OR of both
// row masks, so one request fetches both blocks.
absl::StatusOr<ThermalConfigs> DefaultThermalHandler::GetConfig(const common::ConnPtr& conn, uint32_t device_id) {
  return ToConfigs(common::BlockPairFromReply(
      conn, common_handler_.ReadConfig(conn, device_id, kThermalBlocks.first.pair, kThermalBlocks.Mask()),
      kThermalBlocks));
}

absl::Status DefaultThermalHandler::SetConfig(const common::ConnPtr& conn, uint32_t device_id,
                                              const ThermalConfigs& configs) {
  return common::SetBlockPair(common_handler_, conn, device_id, kThermalBlocks, &configs.face_ext, &configs.camera);
}

// The same two records go to every target; each failed device comes back as one DeviceError.
std::vector<common::DeviceError> DefaultThermalHandler::SetConfigMulti(const common::ConnTable& targets,
                                                                       const ThermalConfigs& configs) {
  return common::SetBlockPairMulti(common_handler_, targets, kThermalBlocks, &configs.face_ext, &configs.camera);
}

}  // namespace proto::command::config::thermal
