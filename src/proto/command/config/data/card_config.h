/*
 * Fixed-layout records for four card-reading blocks. Each has plain members plus a kFields list
 * that sets the wire order, the widths and the reserved gaps, and a static_assert pins every size.
 * The Mifare, iClass and DESFire records nest inside the card block, and the SEOS record sits
 * alone in the SEOS block, so a change to a nested size shifts every later field of its parent.
 * Key arrays carry kSecret in their Field entries.
 */
#pragma once

// How a device reads cards and codes: the card block (0x00000040) with the
// Mifare, iClass and DESFire settings, the SEOS card block (0x20000000) read
// and written beside it, the 1x card block (0x01000000) of the
// first-generation layout, and the barcode block (0x00000010 of the EX pair).
// Key fields are secret: the records' text forms never show them.

#include <array>
#include <cstdint>

#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

inline constexpr uint32_t kCardConfigMask = 0x00000040;
inline constexpr uint32_t kCardConfigExMask = 0x20000000;
inline constexpr uint32_t kCard1xConfigMask = 0x01000000;
inline constexpr uint32_t kBarcodeConfigMask = 0x00000010;  // EX pair
inline constexpr uint32_t kCard1xMagic = 0x1F1F1F1F;
// Sets the length of TemplateStartBlock: four u32 values, 16 bytes at offsets 52-67 of the 1x
// record.
inline constexpr size_t kCard1xStartBlocks = 4;
// Sets the length of both SEOS per-object arrays: eight one-byte IDs (8 bytes) and eight u16 sizes
// (16 bytes).
inline constexpr size_t kSeosDataObjects = 8;

// 24 bytes.
struct KXMifareCard {
  // Each six-byte key is followed by two reserved bytes in kFields, so SecondaryKey starts at 8
  // and StartBlockIndex at 16.
  std::array<uint8_t, 6> PrimaryKey{};
  std::array<uint8_t, 6> SecondaryKey{};
  uint16_t StartBlockIndex = 0;

  // Equality compares the members, key bytes included, but never the reserved gaps, which are not
  // stored.
  bool operator==(const KXMifareCard&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("PrimaryKey", &KXMifareCard::PrimaryKey, util::conv::kSecret), util::conv::Reserved(2),
      util::conv::Field("SecondaryKey", &KXMifareCard::SecondaryKey, util::conv::kSecret), util::conv::Reserved(2),
      util::conv::Field("StartBlockIndex", &KXMifareCard::StartBlockIndex), util::conv::Reserved(6));
};
static_assert(util::conv::WireSize<KXMifareCard>() == 24);

// 24 bytes.
struct KXIClassCard {
  // The eight-byte keys lie back to back with no gap. StartBlockIndex still starts at 16, as in
  // the Mifare record, and both records come to 24 bytes.
  std::array<uint8_t, 8> PrimaryKey{};
  std::array<uint8_t, 8> SecondaryKey{};
  uint16_t StartBlockIndex = 0;

  bool operator==(const KXIClassCard&) const = default;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("PrimaryKey", &KXIClassCard::PrimaryKey, util::conv::kSecret),
                         util::conv::Field("SecondaryKey", &KXIClassCard::SecondaryKey, util::conv::kSecret),
                         util::conv::Field("StartBlockIndex", &KXIClassCard::StartBlockIndex),
                         util::conv::Reserved(6));
};
static_assert(util::conv::WireSize<KXIClassCard>() == 24);

// 40 bytes.
struct KXDESFireCard {
  // The keys take offsets 0-31 and AppID 32-34, then FileID, EncryptionType and OperationMode take
  // 35-37; two reserved bytes end the record at 40.
  std::array<uint8_t, 16> PrimaryKey{};
  std::array<uint8_t, 16> SecondaryKey{};
  std::array<uint8_t, 3> AppID{};
  uint8_t FileID = 0;
  uint8_t EncryptionType = 0;  // 0 DES/3DES, 1 AES
  uint8_t OperationMode = 0;   // 0 legacy, 1 application-level key

  bool operator==(const KXDESFireCard&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("PrimaryKey", &KXDESFireCard::PrimaryKey, util::conv::kSecret),
      util::conv::Field("SecondaryKey", &KXDESFireCard::SecondaryKey, util::conv::kSecret),
      util::conv::Field("AppID", &KXDESFireCard::AppID), util::conv::Field("FileID", &KXDESFireCard::FileID),
      util::conv::Field("EncryptionType", &KXDESFireCard::EncryptionType),
      util::conv::Field("OperationMode", &KXDESFireCard::OperationMode), util::conv::Reserved(2));
};
static_assert(util::conv::WireSize<KXDESFireCard>() == 40);

// Block 0x00000040, 120 bytes. Boolean bytes hold 1 for true.
struct KXCardConfig {
  uint8_t ByteOrder = 0;  // 0 MSB first, 1 LSB first
  uint8_t UseWiegandFormat = 0;
  uint8_t DataType = 0;  // 0 binary, 1 ASCII, 2 UTF-16, 3 BCD
  uint8_t UseSecondaryKey = 0;
  // The nested records fill offsets 4-27, 28-51 and 52-91. FormatID follows at 92, Cipher at 96
  // and SmartCardByteOrder at 97, with 22 reserved bytes after them.
  KXMifareCard Mifare;
  KXIClassCard IClass;
  KXDESFireCard DESFire;
  uint32_t FormatID = 0;
  uint8_t Cipher = 0;
  uint8_t SmartCardByteOrder = 0;

  bool operator==(const KXCardConfig&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ByteOrder", &KXCardConfig::ByteOrder),
      util::conv::Field("UseWiegandFormat", &KXCardConfig::UseWiegandFormat),
      util::conv::Field("DataType", &KXCardConfig::DataType),
      util::conv::Field("UseSecondaryKey", &KXCardConfig::UseSecondaryKey),
      util::conv::Field("Mifare", &KXCardConfig::Mifare), util::conv::Field("IClass", &KXCardConfig::IClass),
      util::conv::Field("DESFire", &KXCardConfig::DESFire), util::conv::Field("FormatID", &KXCardConfig::FormatID),
      util::conv::Field("Cipher", &KXCardConfig::Cipher),
      util::conv::Field("SmartCardByteOrder", &KXCardConfig::SmartCardByteOrder), util::conv::Reserved(22));
};
static_assert(util::conv::WireSize<KXCardConfig>() == 120);

// 96 bytes.
struct KXSeosCard {
  // OIDADF takes 13 bytes and SizeADF one. Two reserved bytes then bring OIDDataObjectID to offset
  // 16 and the u16 sizes to 24.
  std::array<uint8_t, 13> OIDADF{};
  uint8_t SizeADF = 0;
  std::array<uint8_t, kSeosDataObjects> OIDDataObjectID{};
  std::array<uint16_t, kSeosDataObjects> SizeDataObject{};
  // The auth keys take 40-55 and 56-71; the last 24 bytes are reserved.
  std::array<uint8_t, 16> PrimaryKeyAuth{};
  std::array<uint8_t, 16> SecondaryKeyAuth{};

  bool operator==(const KXSeosCard&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("OIDADF", &KXSeosCard::OIDADF), util::conv::Field("SizeADF", &KXSeosCard::SizeADF),
      util::conv::Reserved(2), util::conv::Field("OIDDataObjectID", &KXSeosCard::OIDDataObjectID),
      util::conv::Field("SizeDataObject", &KXSeosCard::SizeDataObject),
      util::conv::Field("PrimaryKeyAuth", &KXSeosCard::PrimaryKeyAuth, util::conv::kSecret),
      util::conv::Field("SecondaryKeyAuth", &KXSeosCard::SecondaryKeyAuth, util::conv::kSecret),
      util::conv::Reserved(24));
};
static_assert(util::conv::WireSize<KXSeosCard>() == 96);

// Block 0x20000000, 120 bytes.
struct KXCardConfigEx {
  // SEOS fills the first 96 bytes and Reserved(24) the rest, which gives this block the same
  // 120-byte size as the card block.
  KXSeosCard SEOS;

  bool operator==(const KXCardConfigEx&) const = default;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("SEOS", &KXCardConfigEx::SEOS), util::conv::Reserved(24));
};
static_assert(util::conv::WireSize<KXCardConfigEx>() == 120);

// Block 0x01000000, 128 bytes; every number u32, flags 1 for true.
struct KX1CardConfig {
  // Each field here is a u32 at a four-byte step: MagicNO at 0, Disabled 4, UseCSNOnly 8,
  // LegacyCompatible 12 and UseSecondaryKey 16, then four reserved bytes.
  uint32_t MagicNO = 0;
  uint32_t Disabled = 0;
  uint32_t UseCSNOnly = 0;
  uint32_t LegacyCompatible = 0;
  uint32_t UseSecondaryKey = 0;
  // The six-byte keys start at 24 and 32, each followed by two reserved bytes, so CISIndex lands
  // on 40.
  std::array<uint8_t, 6> PrimaryKey{};
  std::array<uint8_t, 6> SecondaryKey{};
  uint32_t CISIndex = 0;
  // NumOfTemplate is at 44 and TemplateSize at 48. The record does not tie NumOfTemplate to the
  // four TemplateStartBlock slots.
  uint32_t NumOfTemplate = 0;
  uint32_t TemplateSize = 0;
  // After these 16 bytes, Reserved(60) completes the record: 68 + 60 = 128.
  std::array<uint32_t, kCard1xStartBlocks> TemplateStartBlock{};

  bool operator==(const KX1CardConfig&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("MagicNO", &KX1CardConfig::MagicNO), util::conv::Field("Disabled", &KX1CardConfig::Disabled),
      util::conv::Field("UseCSNOnly", &KX1CardConfig::UseCSNOnly),
      util::conv::Field("LegacyCompatible", &KX1CardConfig::LegacyCompatible),
      util::conv::Field("UseSecondaryKey", &KX1CardConfig::UseSecondaryKey), util::conv::Reserved(4),
      util::conv::Field("PrimaryKey", &KX1CardConfig::PrimaryKey, util::conv::kSecret), util::conv::Reserved(2),
      util::conv::Field("SecondaryKey", &KX1CardConfig::SecondaryKey, util::conv::kSecret), util::conv::Reserved(2),
      util::conv::Field("CISIndex", &KX1CardConfig::CISIndex),
      util::conv::Field("NumOfTemplate", &KX1CardConfig::NumOfTemplate),
      util::conv::Field("TemplateSize", &KX1CardConfig::TemplateSize),
      util::conv::Field("TemplateStartBlock", &KX1CardConfig::TemplateStartBlock), util::conv::Reserved(60));
};
static_assert(util::conv::WireSize<KX1CardConfig>() == 128);

// Block 0x00000010 of the EX pair, 16 bytes.
struct KXBarcodeConfig {
  // Four one-byte settings at offsets 0-3 and twelve reserved bytes make the 16-byte record.
  uint8_t UseBarcode = 0;
  uint8_t ScanTimeout = 0;
  uint8_t BypassData = 0;
  uint8_t TreatAsCSN = 0;  // a scanned code counts as a card serial number

  bool operator==(const KXBarcodeConfig&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("UseBarcode", &KXBarcodeConfig::UseBarcode),
      util::conv::Field("ScanTimeout", &KXBarcodeConfig::ScanTimeout),
      util::conv::Field("BypassData", &KXBarcodeConfig::BypassData),
      util::conv::Field("TreatAsCSN", &KXBarcodeConfig::TreatAsCSN), util::conv::Reserved(12));
};
static_assert(util::conv::WireSize<KXBarcodeConfig>() == 16);

}  // namespace proto::command::config::data
