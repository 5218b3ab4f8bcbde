/*
 * Describes the 81-byte capability record a device reports and derives yes/no answers from its raw
 * fields. The raw members mirror the wire layout, each record lists them in kFields, and
 * static_asserts pin every record's wire size. The authentication group carries a 16-byte union
 * whose form ExtendedMode selects. GetExtendedAuth and GetLegacyAuth decode that union on demand,
 * and every legacy, extended and credential-input accessor goes through them, so each query
 * decodes again and nothing is cached. Credential-input queries consult CredentialMask first and
 * fall back to the masks of the active form.
 */
#pragma once

// The capability record a device reports about its limits and features, with
// the two forms of its authentication-mode union.

#include <array>
#include <cstdint>
#include <optional>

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
// The four u32 masks fill the union array exactly, so decoding an ExtendedAuth consumes all 16
// bytes of LegacyOrExtended.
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
// Only bytes 0..2 of the 16-byte union are read in this form; bytes 3..15 carry nothing for it.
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
// 1 + 1 + 2 + 16 = 20 bytes, the 16 being the union that both auth forms are decoded from.
static_assert(util::conv::WireSize<KXAuthSupported>() == 20);

// 81 bytes.
struct KXDeviceCapabilities {
  // Twelve u32 capacity limits open the record: bytes 0..47.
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
  // The eight u8 members from here through FeatureFlag take bytes 48..55.
  uint8_t MaxCardsPerUser = 0;
  uint8_t MaxFacesPerUser = 0;
  uint8_t MaxFingerprintsPerUser = 0;
  uint8_t MaxInputPorts = 0;
  uint8_t MaxOutputPorts = 0;
  uint8_t MaxRelays = 0;
  uint8_t MaxRS485Channels = 0;
  uint8_t FeatureFlag = 0;
  // CardSupported occupies bytes 56..59; its bits 0..9 name card technologies, while bit 31 is
  // read separately as UseCardOperation.
  uint32_t CardSupported = 0;
  // Embedded 20-byte group at bytes 60..79, leaving FeatureFlag2 as the last byte, 80.
  KXAuthSupported AuthSupported;
  uint8_t FeatureFlag2 = 0;

  bool operator==(const KXDeviceCapabilities&) const = default;

  // --- Feature bits (true when the named bit is 1) ---------------------
  bool CameraSupported() const { return Bit(FeatureFlag, 0); }
  // Bit n of FeatureFlag answers the nth accessor of this group; for example FeatureFlag = 0x05
  // makes CameraSupported and WlanSupported true and the other six false.
  bool TamperSupported() const { return Bit(FeatureFlag, 1); }
  bool WlanSupported() const { return Bit(FeatureFlag, 2); }
  bool DisplaySupported() const { return Bit(FeatureFlag, 3); }
  bool ThermalSupported() const { return Bit(FeatureFlag, 4); }
  bool MaskSupported() const { return Bit(FeatureFlag, 5); }
  bool FaceExSupported() const { return Bit(FeatureFlag, 6); }
  bool VoipExSupported() const { return Bit(FeatureFlag, 7); }

  bool EMCardSupported() const { return Bit(CardSupported, 0); }
  bool HIDProxCardSupported() const { return Bit(CardSupported, 1); }
  bool MifareFelicaCardSupported() const { return Bit(CardSupported, 2); }
  bool IClassCardSupported() const { return Bit(CardSupported, 3); }
  bool ClassicPlusCardSupported() const { return Bit(CardSupported, 4); }
  bool DesFireEV1CardSupported() const { return Bit(CardSupported, 5); }
  bool SRSECardSupported() const { return Bit(CardSupported, 6); }
  bool SEOSCardSupported() const { return Bit(CardSupported, 7); }
  bool NFCSupported() const { return Bit(CardSupported, 8); }
  bool BLESupported() const { return Bit(CardSupported, 9); }
  // Bit widens to 64 bits before shifting, so reading bit 31 of the u32 goes through the same
  // helper as the byte-sized flags.
  bool UseCardOperation() const { return Bit(CardSupported, 31); }

  // Only bits 0..5 of FeatureFlag2 have accessors; bits 6 and 7 are not read anywhere in this
  // record.
  bool IntelligentPDSupported() const { return Bit(FeatureFlag2, 0); }
  bool UpdateUserSupported() const { return Bit(FeatureFlag2, 1); }
  bool SimulatedUnlockSupported() const { return Bit(FeatureFlag2, 2); }
  bool SmartCardByteOrderSupported() const { return Bit(FeatureFlag2, 3); }
  bool QrAsCSNSupported() const { return Bit(FeatureFlag2, 4); }
  bool RtspSupported() const { return Bit(FeatureFlag2, 5); }

  // --- Authentication modes --------------------------------------------
  bool ExtendedAuthSupported() const { return AuthSupported.ExtendedMode != 0; }
  // The extended masks when ExtendedMode is non-zero, else nothing.
  std::optional<ExtendedAuth> GetExtendedAuth() const {
    // Any non-zero ExtendedMode, not just 1, selects the extended form.
    if (!ExtendedAuthSupported()) {
      return std::nullopt;
    }
    // Decodes all 16 union bytes as four u32 masks.
    return util::conv::DecodeFrom<ExtendedAuth>(AuthSupported.LegacyOrExtended);
  }
  // The legacy masks (union bytes 0..2) when ExtendedMode is zero, else nothing.
  std::optional<LegacyAuth> GetLegacyAuth() const {
    // Exactly one of the two getters returns a value for any record, because both test the same
    // ExtendedMode.
    if (ExtendedAuthSupported()) {
      return std::nullopt;
    }
    // Decodes from the same array as the extended form; only bytes 0..2 are used.
    return util::conv::DecodeFrom<LegacyAuth>(AuthSupported.LegacyOrExtended);
  }

  // Legacy modes: false in extended mode.
  bool LegacyBiometricOnlySupported() const { return LegacyBit(&LegacyAuth::BiometricAuthMask, 0); }
  // Each of these calls LegacyBit, which decodes the union afresh; for example CardAuthMask = 0x05
  // makes LegacyCardOnlySupported and LegacyCardPINSupported true.
  bool LegacyBiometricPINSupported() const { return LegacyBit(&LegacyAuth::BiometricAuthMask, 1); }
  bool LegacyCardOnlySupported() const { return LegacyBit(&LegacyAuth::CardAuthMask, 0); }
  bool LegacyCardBiometricSupported() const { return LegacyBit(&LegacyAuth::CardAuthMask, 1); }
  bool LegacyCardPINSupported() const { return LegacyBit(&LegacyAuth::CardAuthMask, 2); }
  bool LegacyCardBiometricOrPINSupported() const { return LegacyBit(&LegacyAuth::CardAuthMask, 3); }
  bool LegacyCardBiometricPINSupported() const { return LegacyBit(&LegacyAuth::CardAuthMask, 4); }
  bool LegacyIdBiometricSupported() const { return LegacyBit(&LegacyAuth::IdAuthMask, 0); }
  bool LegacyIdPINSupported() const { return LegacyBit(&LegacyAuth::IdAuthMask, 1); }
  bool LegacyIdBiometricOrPINSupported() const { return LegacyBit(&LegacyAuth::IdAuthMask, 2); }
  bool LegacyIdBiometricPINSupported() const { return LegacyBit(&LegacyAuth::IdAuthMask, 3); }

  // Extended modes: false in legacy mode.
  bool ExtendedFaceOnlySupported() const { return ExtBit(&ExtendedAuth::FaceAuthMask, 0); }
  // For example FaceAuthMask = 0x11 makes ExtendedFaceOnlySupported and
  // ExtendedFaceFingerprintPINSupported true and the other three face modes false.
  bool ExtendedFaceFingerprintSupported() const { return ExtBit(&ExtendedAuth::FaceAuthMask, 1); }
  bool ExtendedFacePINSupported() const { return ExtBit(&ExtendedAuth::FaceAuthMask, 2); }
  bool ExtendedFaceFingerprintOrPINSupported() const { return ExtBit(&ExtendedAuth::FaceAuthMask, 3); }
  bool ExtendedFaceFingerprintPINSupported() const { return ExtBit(&ExtendedAuth::FaceAuthMask, 4); }

  bool ExtendedFingerprintOnlySupported() const { return ExtBit(&ExtendedAuth::FingerprintAuthMask, 0); }
  bool ExtendedFingerprintFaceSupported() const { return ExtBit(&ExtendedAuth::FingerprintAuthMask, 1); }
  bool ExtendedFingerprintPINSupported() const { return ExtBit(&ExtendedAuth::FingerprintAuthMask, 2); }
  bool ExtendedFingerprintFaceOrPINSupported() const { return ExtBit(&ExtendedAuth::FingerprintAuthMask, 3); }
  bool ExtendedFingerprintFacePINSupported() const { return ExtBit(&ExtendedAuth::FingerprintAuthMask, 4); }

  // The card mask uses bits 0..14, more than the face and fingerprint masks, which stop at bit 4.
  bool ExtendedCardOnlySupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 0); }
  bool ExtendedCardFaceSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 1); }
  bool ExtendedCardFingerprintSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 2); }
  bool ExtendedCardPINSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 3); }
  bool ExtendedCardFaceOrFingerprintSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 4); }
  bool ExtendedCardFaceOrPINSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 5); }
  bool ExtendedCardFingerprintOrPINSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 6); }
  bool ExtendedCardFaceOrFingerprintOrPINSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 7); }
  bool ExtendedCardFaceFingerprintSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 8); }
  bool ExtendedCardFacePINSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 9); }
  bool ExtendedCardFingerprintFaceSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 10); }
  bool ExtendedCardFingerprintPINSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 11); }
  bool ExtendedCardFaceOrFingerprintPINSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 12); }
  bool ExtendedCardFaceFingerprintOrPINSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 13); }
  bool ExtendedCardFingerprintFaceOrPINSupported() const { return ExtBit(&ExtendedAuth::CardAuthMask, 14); }

  // The ID mask uses bits 0..13, and its bit 0 is a face mode rather than an ID-only mode.
  bool ExtendedIdFaceSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 0); }
  bool ExtendedIdFingerprintSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 1); }
  bool ExtendedIdPINSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 2); }
  bool ExtendedIdFaceOrFingerprintSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 3); }
  bool ExtendedIdFaceOrPINSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 4); }
  bool ExtendedIdFingerprintOrPINSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 5); }
  bool ExtendedIdFaceOrFingerprintOrPINSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 6); }
  bool ExtendedIdFaceFingerprintSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 7); }
  bool ExtendedIdFacePINSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 8); }
  bool ExtendedIdFingerprintFaceSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 9); }
  bool ExtendedIdFingerprintPINSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 10); }
  bool ExtendedIdFaceOrFingerprintPINSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 11); }
  bool ExtendedIdFaceFingerprintOrPINSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 12); }
  bool ExtendedIdFingerprintFaceOrPINSupported() const { return ExtBit(&ExtendedAuth::IdAuthMask, 13); }

  // --- Credential inputs ----------------------------------------------
  // A non-zero CredentialMask decides alone; otherwise the mode masks of the
  // active form do.
  bool CardInputSupported() const {
    // For example CredentialMask = 0x06 makes this false even when CardAuthMask is non-zero, while
    // CredentialMask = 0 with legacy CardAuthMask = 0x01 makes it true.
    return InputSupported(0x01, [](const ExtendedAuth& e) { return e.CardAuthMask != 0; },
                          [](const LegacyAuth& l, const KXDeviceCapabilities&) { return l.CardAuthMask != 0; });
  }
  bool FingerprintInputSupported() const {
    return InputSupported(0x02, [](const ExtendedAuth& e) { return e.FingerprintAuthMask != 0; },
                          [](const LegacyAuth& l, const KXDeviceCapabilities& c) {
                            // The legacy form has a single biometric mask for face and
                            // fingerprint, so the capacity decides which one applies:
                            // BiometricAuthMask = 1 with MaxFingerprints = 5 and MaxFaces = 0
                            // gives fingerprint true and face false.
                            return l.BiometricAuthMask != 0 && c.MaxFingerprints != 0;
                          });
  }
  bool FaceInputSupported() const {
    return InputSupported(0x04, [](const ExtendedAuth& e) { return e.FaceAuthMask != 0; },
                          [](const LegacyAuth& l, const KXDeviceCapabilities& c) {
                            // The same shared biometric mask as the fingerprint test, gated by
                            // MaxFaces instead.
                            return l.BiometricAuthMask != 0 && c.MaxFaces != 0;
                          });
  }
  bool IdInputSupported() const {
    return InputSupported(0x08, [](const ExtendedAuth& e) { return e.IdAuthMask != 0; },
                          [](const LegacyAuth& l, const KXDeviceCapabilities&) { return l.IdAuthMask != 0; });
  }
  // The masks select exactly the modes whose names contain PIN; the legacy
  // rule looks at the ID mask alone.
  bool PINInputSupported() const {
    // The legacy rule tests ID bits 1..4 through 0x1E; bits 1..3 are the ones behind
    // LegacyIdPINSupported, LegacyIdBiometricOrPINSupported and LegacyIdBiometricPINSupported.
    return InputSupported(
        0x10,
        [](const ExtendedAuth& e) {
          // 0x1C is face and fingerprint bits 2..4; 0x7AE8 is card bits 3, 5, 6, 7, 9, 11, 12, 13
          // and 14; 0x3D74 is ID bits 2, 4, 5, 6, 8, 10, 11, 12 and 13.
          return (e.FaceAuthMask & 0x1C) != 0 || (e.FingerprintAuthMask & 0x1C) != 0 ||
                 (e.CardAuthMask & 0x7AE8) != 0 || (e.IdAuthMask & 0x3D74) != 0;
        },
        [](const LegacyAuth& l, const KXDeviceCapabilities&) { return (l.IdAuthMask & 0x1E) != 0; });
  }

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

 private:
  template <typename T>
  static constexpr bool Bit(T value, int bit) {
    // Widening to uint64_t lets one template serve u8 and u32 masks; a bit beyond the field's own
    // width reads as 0.
    return ((static_cast<uint64_t>(value) >> bit) & 1) != 0;
  }
  // Takes a member pointer, so the accessors above name the mask instead of repeating the decode;
  // it returns false whenever the record is in extended form.
  bool LegacyBit(uint8_t LegacyAuth::*mask, int bit) const {
    std::optional<LegacyAuth> legacy = GetLegacyAuth();
    return legacy.has_value() && Bit((*legacy).*mask, bit);
  }
  // The extended counterpart of LegacyBit, false whenever ExtendedMode is zero.
  bool ExtBit(uint32_t ExtendedAuth::*mask, int bit) const {
    std::optional<ExtendedAuth> ext = GetExtendedAuth();
    return ext.has_value() && Bit((*ext).*mask, bit);
  }
  template <typename ExtTest, typename LegacyTest>
  bool InputSupported(uint8_t credential_bit, ExtTest ext_test, LegacyTest legacy_test) const {
    // A non-zero CredentialMask answers alone, without looking at the union at all.
    if (AuthSupported.CredentialMask != 0) {
      return (AuthSupported.CredentialMask & credential_bit) != 0;
    }
    // The extended test runs only when ExtendedMode is non-zero.
    if (std::optional<ExtendedAuth> ext = GetExtendedAuth()) {
      return ext_test(*ext);
    }
    // GetLegacyAuth holds a value here because the extended getter just returned nothing for the
    // same ExtendedMode; the record itself is passed so the biometric tests can read the
    // capacities.
    return legacy_test(*GetLegacyAuth(), *this);
  }
};
// 48 + 8 + 4 + 20 + 1 = 81 bytes.
static_assert(util::conv::WireSize<KXDeviceCapabilities>() == 81);

}  // namespace proto::command::device::data
