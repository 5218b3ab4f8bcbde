/*
 * Maps the two thermal blocks of the EX pair onto records whose kFields tables set the wire order,
 * the width of each field and the reserved gaps between fields. KXThermalCameraConfig embeds
 * KXThermalCameraROI as four 16-bit values. The static_asserts check the total sizes and chosen
 * offsets at compile time, so an edit to a table that shifts a field stops the build instead of
 * misreading device bytes.
 */
#pragma once

// The thermal blocks of the EX pair, read and written together: face ext
// (mask 0x00000004: temperature and mask checks) and the thermal camera
// (mask 0x00000008). Flags are raw bytes (1 is true).

#include <cstdint>

#include "util/conv/field_span.h"
#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

// These values repeat plain-pair masks (kIPConfigMask is also 0x4, kRS485ConfigMask 0x8), so a
// mask names a block only together with the command pair it is sent with.
inline constexpr uint32_t kFaceConfigExtMask = 0x00000004;
inline constexpr uint32_t kThermalCameraConfigMask = 0x00000008;

// EX block 0x4, 16 bytes.
struct KXFaceConfigExt {
  uint8_t ThermalCheckMode = 0;  // 0 off, 1 hard, 2 soft
  uint8_t MaskCheckMode = 0;     // 0 off, 1 hard, 2 soft
  uint8_t ThermalFormat = 0;     // 0 Fahrenheit, 1 Celsius
  uint16_t ThermalThresholdLow = 0;
  uint16_t ThermalThresholdHigh = 0;
  uint8_t MaskDetectionLevel = 0;
  uint8_t AuditTemperature = 0;   // flag
  uint8_t UseRejectSound = 0;     // flag
  uint8_t UseOverlapThermal = 0;  // flag
  uint8_t UseDynamicROI = 0;      // flag
  uint8_t FaceCheckOrder = 0;     // 0 after, 1 before, 2 without authentication

  bool operator==(const KXFaceConfigExt&) const = default;
  // Offsets: the two check modes at 0 and 1, two reserved bytes, ThermalFormat at 4, one reserved
  // byte, the thresholds at 6 and 8, then six one-byte fields from 10 to 15.
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ThermalCheckMode", &KXFaceConfigExt::ThermalCheckMode),
      util::conv::Field("MaskCheckMode", &KXFaceConfigExt::MaskCheckMode), util::conv::Reserved(2),
      util::conv::Field("ThermalFormat", &KXFaceConfigExt::ThermalFormat), util::conv::Reserved(1),
      util::conv::Field("ThermalThresholdLow", &KXFaceConfigExt::ThermalThresholdLow),
      util::conv::Field("ThermalThresholdHigh", &KXFaceConfigExt::ThermalThresholdHigh),
      util::conv::Field("MaskDetectionLevel", &KXFaceConfigExt::MaskDetectionLevel),
      util::conv::Field("AuditTemperature", &KXFaceConfigExt::AuditTemperature),
      util::conv::Field("UseRejectSound", &KXFaceConfigExt::UseRejectSound),
      util::conv::Field("UseOverlapThermal", &KXFaceConfigExt::UseOverlapThermal),
      util::conv::Field("UseDynamicROI", &KXFaceConfigExt::UseDynamicROI),
      util::conv::Field("FaceCheckOrder", &KXFaceConfigExt::FaceCheckOrder));
};
static_assert(util::conv::WireSize<KXFaceConfigExt>() == 16);
// Guards the reserved bytes: dropping either reserved run before the thresholds moves
// ThermalThresholdLow off offset 6.
static_assert(util::conv::FieldSpanOf<KXFaceConfigExt>("ThermalThresholdLow").offset == 6);

// 8 bytes.
struct KXThermalCameraROI {
  uint16_t X = 0;
  uint16_t Y = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;

  bool operator==(const KXThermalCameraROI&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("X", &KXThermalCameraROI::X), util::conv::Field("Y", &KXThermalCameraROI::Y),
      util::conv::Field("Width", &KXThermalCameraROI::Width), util::conv::Field("Height", &KXThermalCameraROI::Height));
};
static_assert(util::conv::WireSize<KXThermalCameraROI>() == 8);

// EX block 0x8, 12 bytes.
struct KXThermalCameraConfig {
  uint8_t Distance = 0;
  uint8_t EmissionRate = 0;
  KXThermalCameraROI ROI;
  uint8_t UseBodyCompensation = 0;  // flag
  // Signed, so it spans -128 to 127.
  int8_t CompensationTemperature = 0;

  bool operator==(const KXThermalCameraConfig&) const = default;
  // No reserved bytes: Distance 0, EmissionRate 1, ROI 2 to 9, UseBodyCompensation 10,
  // CompensationTemperature 11, which the assert below pins.
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Distance", &KXThermalCameraConfig::Distance),
      util::conv::Field("EmissionRate", &KXThermalCameraConfig::EmissionRate),
      util::conv::Field("ROI", &KXThermalCameraConfig::ROI),
      util::conv::Field("UseBodyCompensation", &KXThermalCameraConfig::UseBodyCompensation),
      util::conv::Field("CompensationTemperature", &KXThermalCameraConfig::CompensationTemperature));
};
static_assert(util::conv::WireSize<KXThermalCameraConfig>() == 12);
static_assert(util::conv::FieldSpanOf<KXThermalCameraConfig>("CompensationTemperature").offset == 11);

}  // namespace proto::command::config::data
