/*
 * Two fixed-layout records, one per block, each described twice: as members for code to use, and
 * as a kFields list that sets the wire order, the widths and the reserved gaps. The wire size is
 * taken from that list rather than from sizeof; with its 16-bit members aligned, the face struct
 * would not come to 38 bytes. A static_assert after each struct pins the total, so an edit that
 * moves it fails to compile.
 */
#pragma once

// The biometric settings blocks of the plain command pair: the face block
// (mask 0x00000100) and the fingerprint block (mask 0x00000080). Boolean
// bytes hold 1 for true; the enumerated bytes carry the numbers of the
// ruvo.face and ruvo.finger enumerations of the same names, unchecked.

#include <cstdint>

#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

// These are distinct single bits, so testing a mask with & tells the two blocks apart.
inline constexpr uint32_t kFaceConfigMask = 0x00000100;
inline constexpr uint32_t kFingerprintConfigMask = 0x00000080;

// Block 0x00000100, 38 bytes.
struct KXFaceConfig {
  // These four bytes fill offsets 0-3, which puts the two-byte EnrollTimeout at offset 4.
  uint8_t SecurityLevel = 0;      // FaceSecurityLevel
  uint8_t LightCondition = 0;     // FaceLightCondition
  uint8_t EnrollThreshold = 0;    // FaceEnrollThreshold
  uint8_t DetectSensitivity = 0;  // FaceDetectSensitivity
  uint16_t EnrollTimeout = 0;
  uint8_t LFDLevel = 0;  // FaceLFDLevel
  // QuickEnrollment is at offset 7 and CheckDuplicate at offset 9, between the enumerated
  // PreviewOption (8) and OperationMode (10).
  uint8_t QuickEnrollment = 0;
  uint8_t PreviewOption = 0;  // FacePreviewOption
  uint8_t CheckDuplicate = 0;
  uint8_t OperationMode = 0;  // FaceOperationMode
  uint8_t MaxRotation = 0;
  // The four 16-bit geometry fields run from offset 12 to 19, right after MaxRotation at 11.
  uint16_t FaceWidthMin = 0;
  uint16_t FaceWidthMax = 0;
  uint16_t SearchRangeX = 0;
  uint16_t SearchRangeWidth = 0;
  uint8_t DetectDistanceMin = 0;
  uint8_t DetectDistanceMax = 0;
  // WideSearch is the last member, at offset 22. One unused byte at 23 and 14 reserved bytes at
  // 24-37 bring the record to 38.
  uint8_t WideSearch = 0;

  // Defaulted equality compares the members only. The 15 reserved bytes are not stored, so they
  // can never make two records unequal.
  bool operator==(const KXFaceConfig&) const = default;

  // Order in this list, not member order, fixes the wire layout; each Field takes the width of its
  // member's type.
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("SecurityLevel", &KXFaceConfig::SecurityLevel),
      util::conv::Field("LightCondition", &KXFaceConfig::LightCondition),
      util::conv::Field("EnrollThreshold", &KXFaceConfig::EnrollThreshold),
      util::conv::Field("DetectSensitivity", &KXFaceConfig::DetectSensitivity),
      util::conv::Field("EnrollTimeout", &KXFaceConfig::EnrollTimeout),
      util::conv::Field("LFDLevel", &KXFaceConfig::LFDLevel),
      util::conv::Field("QuickEnrollment", &KXFaceConfig::QuickEnrollment),
      util::conv::Field("PreviewOption", &KXFaceConfig::PreviewOption),
      util::conv::Field("CheckDuplicate", &KXFaceConfig::CheckDuplicate),
      util::conv::Field("OperationMode", &KXFaceConfig::OperationMode),
      util::conv::Field("MaxRotation", &KXFaceConfig::MaxRotation),
      util::conv::Field("FaceWidthMin", &KXFaceConfig::FaceWidthMin),
      util::conv::Field("FaceWidthMax", &KXFaceConfig::FaceWidthMax),
      util::conv::Field("SearchRangeX", &KXFaceConfig::SearchRangeX),
      util::conv::Field("SearchRangeWidth", &KXFaceConfig::SearchRangeWidth),
      util::conv::Field("DetectDistanceMin", &KXFaceConfig::DetectDistanceMin),
      util::conv::Field("DetectDistanceMax", &KXFaceConfig::DetectDistanceMax),
      util::conv::Field("WideSearch", &KXFaceConfig::WideSearch),
      util::conv::Reserved(1),    // unused
      util::conv::Reserved(14));  // Reserved
};
// Fails the build if the field list changes the total, for example by widening a field without
// taking the same bytes off a Reserved.
static_assert(util::conv::WireSize<KXFaceConfig>() == 38);

// Block 0x00000080, 44 bytes.
struct KXFingerprintConfig {
  uint8_t SecurityLevel = 0;   // SecurityLevel
  uint8_t FastMode = 0;        // FastMode
  uint8_t Sensitivity = 0;     // Sensitivity
  uint8_t SensorMode = 0;      // SensorMode
  uint8_t TemplateFormat = 0;  // TemplateFormat
  // ScanTimeout sits at offsets 6-7 because kFields puts a Reserved(1) after TemplateFormat at 4.
  // Without that gap it would land at 5.
  uint16_t ScanTimeout = 0;
  uint8_t SuccessiveScan = 0;
  uint8_t AdvancedEnrollment = 0;
  uint8_t ShowImage = 0;
  uint8_t LFDLevel = 0;  // LFDLevel
  // CheckDuplicate, at offset 12, is the last member; Reserved(31) covers 13-43, which gives the
  // 44 asserted below.
  uint8_t CheckDuplicate = 0;

  bool operator==(const KXFingerprintConfig&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("SecurityLevel", &KXFingerprintConfig::SecurityLevel),
      util::conv::Field("FastMode", &KXFingerprintConfig::FastMode),
      util::conv::Field("Sensitivity", &KXFingerprintConfig::Sensitivity),
      util::conv::Field("SensorMode", &KXFingerprintConfig::SensorMode),
      util::conv::Field("TemplateFormat", &KXFingerprintConfig::TemplateFormat),
      util::conv::Reserved(1),
      util::conv::Field("ScanTimeout", &KXFingerprintConfig::ScanTimeout),
      util::conv::Field("SuccessiveScan", &KXFingerprintConfig::SuccessiveScan),
      util::conv::Field("AdvancedEnrollment", &KXFingerprintConfig::AdvancedEnrollment),
      util::conv::Field("ShowImage", &KXFingerprintConfig::ShowImage),
      util::conv::Field("LFDLevel", &KXFingerprintConfig::LFDLevel),
      util::conv::Field("CheckDuplicate", &KXFingerprintConfig::CheckDuplicate),
      util::conv::Reserved(31));  // Reserved2
};
static_assert(util::conv::WireSize<KXFingerprintConfig>() == 44);

}  // namespace proto::command::config::data
