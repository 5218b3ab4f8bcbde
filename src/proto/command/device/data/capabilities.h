#pragma once

// The capability record a device reports about its limits and features, with
// the two forms of its authentication-mode union.

#include <array>
#include <cstdint>

#include "util/conv/record.h"

namespace proto::command::device::data {

using util::conv::FormatValue;

// The union form used when ExtendedMode is non-zero: all 16 bytes. Each bit
// of a mask is one supported authentication mode.
struct ExtendedAuth {
  uint32_t FaceAuthMask = 0;
  uint32_t FingerprintAuthMask = 0;
  uint32_t CardAuthMask = 0;
  uint32_t IdAuthMask = 0;

  bool operator==(const ExtendedAuth&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("FaceAuthMask", &ExtendedAuth::FaceAuthMask),
      util::conv::Field("FingerprintAuthMask", &ExtendedAuth::FingerprintAuthMask),
      util::conv::Field("CardAuthMask", &ExtendedAuth::CardAuthMask),
      util::conv::Field("IdAuthMask", &ExtendedAuth::IdAuthMask));
};
static_assert(util::conv::WireSize<ExtendedAuth>() == 16);

// The union form used when ExtendedMode is zero: its first 3 bytes.
struct LegacyAuth {
  uint8_t BiometricAuthMask = 0;
  uint8_t CardAuthMask = 0;
  uint8_t IdAuthMask = 0;

  bool operator==(const LegacyAuth&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("BiometricAuthMask", &LegacyAuth::BiometricAuthMask),
      util::conv::Field("CardAuthMask", &LegacyAuth::CardAuthMask),
      util::conv::Field("IdAuthMask", &LegacyAuth::IdAuthMask));
};
static_assert(util::conv::WireSize<LegacyAuth>() == 3);

// The embedded authentication group of KXDeviceCapabilities (20 bytes).
struct KXAuthSupported {
  uint8_t ExtendedMode = 0;    // non-zero: LegacyOrExtended holds ExtendedAuth
  uint8_t CredentialMask = 0;  // 0x01 card, 0x02 fingerprint, 0x04 face, 0x08 ID, 0x10 PIN
  std::array<uint8_t, 2> Unused{};
  std::array<uint8_t, 16> LegacyOrExtended{};  // union: ExtendedAuth or LegacyAuth

  bool operator==(const KXAuthSupported&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ExtendedMode", &KXAuthSupported::ExtendedMode),
      util::conv::Field("CredentialMask", &KXAuthSupported::CredentialMask),
      util::conv::Field("Unused", &KXAuthSupported::Unused),
      util::conv::Field("LegacyOrExtended", &KXAuthSupported::LegacyOrExtended));
};
static_assert(util::conv::WireSize<KXAuthSupported>() == 20);

// 81 bytes.
struct KXDeviceCapabilities {
  uint32_t MaxUsers = 0;
  uint32_t MaxEventLogs = 0;
  uint32_t MaxImageLogs = 0;
  uint32_t MaxBlacklists = 0;
  uint32_t MaxOperators = 0;
  uint32_t MaxCards = 0;
  uint32_t MaxFaces = 0;
  uint32_t MaxFingerprints = 0;
  uint32_t MaxUserNames = 0;
  uint32_t MaxUserImages = 0;
  uint32_t MaxUserJobs = 0;
  uint32_t MaxUserPhrases = 0;
  uint8_t MaxCardsPerUser = 0;
  uint8_t MaxFacesPerUser = 0;
  uint8_t MaxFingerprintsPerUser = 0;
  uint8_t MaxInputPorts = 0;
  uint8_t MaxOutputPorts = 0;
  uint8_t MaxRelays = 0;
  uint8_t MaxRS485Channels = 0;
  uint8_t FeatureFlag = 0;
  uint32_t CardSupported = 0;
  KXAuthSupported AuthSupported;
  uint8_t FeatureFlag2 = 0;

  bool operator==(const KXDeviceCapabilities&) const = default;

  using R = KXDeviceCapabilities;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("MaxUsers", &R::MaxUsers),
      util::conv::Field("MaxEventLogs", &R::MaxEventLogs),
      util::conv::Field("MaxImageLogs", &R::MaxImageLogs),
      util::conv::Field("MaxBlacklists", &R::MaxBlacklists),
      util::conv::Field("MaxOperators", &R::MaxOperators),
      util::conv::Field("MaxCards", &R::MaxCards),
      util::conv::Field("MaxFaces", &R::MaxFaces),
      util::conv::Field("MaxFingerprints", &R::MaxFingerprints),
      util::conv::Field("MaxUserNames", &R::MaxUserNames),
      util::conv::Field("MaxUserImages", &R::MaxUserImages),
      util::conv::Field("MaxUserJobs", &R::MaxUserJobs),
      util::conv::Field("MaxUserPhrases", &R::MaxUserPhrases),
      util::conv::Field("MaxCardsPerUser", &R::MaxCardsPerUser),
      util::conv::Field("MaxFacesPerUser", &R::MaxFacesPerUser),
      util::conv::Field("MaxFingerprintsPerUser", &R::MaxFingerprintsPerUser),
      util::conv::Field("MaxInputPorts", &R::MaxInputPorts),
      util::conv::Field("MaxOutputPorts", &R::MaxOutputPorts),
      util::conv::Field("MaxRelays", &R::MaxRelays),
      util::conv::Field("MaxRS485Channels", &R::MaxRS485Channels),
      util::conv::Field("FeatureFlag", &R::FeatureFlag),
      util::conv::Field("CardSupported", &R::CardSupported),
      util::conv::Field("AuthSupported", &R::AuthSupported),
      util::conv::Field("FeatureFlag2", &R::FeatureFlag2));
};
static_assert(util::conv::WireSize<KXDeviceCapabilities>() == 81);

}  // namespace proto::command::device::data
