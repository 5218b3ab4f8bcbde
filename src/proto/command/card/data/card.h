#pragma once

// The card records as devices store and exchange them: the card-serial-number
// record (user cards, scanned cards, zone cards), the smart-card record with
// its header, credentials and access-on-card data, the union that holds one
// scanned card, and the blacklist entry. PIN and template bytes are secret
// fields: the records' text forms never show them.

#include <array>
#include <cstdint>
#include <optional>

#include "util/conv/record.h"

namespace proto::command::card::data {

using util::conv::FormatValue;

// The card kind; the values of the API's card Type.
enum class CardType : uint8_t {
  CARD_TYPE_UNKNOWN = 0,
  CARD_TYPE_CSN = 1,
  CARD_TYPE_SECURE = 2,
  CARD_TYPE_ACCESS = 3,
  CARD_TYPE_CSN_MOBILE = 4,
  CARD_TYPE_WIEGAND_MOBILE = 5,
  CARD_TYPE_QR = 6,
  CARD_TYPE_SECURE_QR = 7,
  CARD_TYPE_WIEGAND = 10,
};

inline constexpr size_t kCardDataSize = 32;
inline constexpr size_t kTemplateAreaSize = 1536;
inline constexpr size_t kMaxAccessGroups = 16;

// 34 bytes; also the card item of the user record.
struct KXCSNCard {
  CardType Type = CardType::CARD_TYPE_UNKNOWN;
  uint8_t Size = 0;  // the card data's length as the device or client gives it
  std::array<uint8_t, kCardDataSize> Data{};

  bool operator==(const KXCSNCard&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Type", &KXCSNCard::Type),
                                                     util::conv::Field("Size", &KXCSNCard::Size),
                                                     util::conv::Field("Data", &KXCSNCard::Data));
};
static_assert(util::conv::WireSize<KXCSNCard>() == 34);

// 16 bytes. The checksums are filled by the card write command.
struct KXSmartCardHeader {
  uint16_t HDRCRC = 0;   // over header bytes 2 to 15
  uint16_t CardCRC = 0;  // over record bytes 4 to the end
  CardType Type = CardType::CARD_TYPE_UNKNOWN;
  uint8_t NumOfTemplate = 0;  // fingerprint templates (template size not 552)
  uint16_t TemplateSize = 0;
  uint16_t IssueCount = 0;
  uint8_t DuressMask = 0;
  uint8_t CardAuthMode = 0;
  uint8_t UseAlphanumericID = 0;  // 1: CardID holds an alphanumeric user ID
  uint8_t CardAuthModeEx = 0;
  uint8_t NumOfFaceTemplate = 0;  // face templates (template size 552)

  bool operator==(const KXSmartCardHeader&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("HDRCRC", &KXSmartCardHeader::HDRCRC),
      util::conv::Field("CardCRC", &KXSmartCardHeader::CardCRC),
      util::conv::Field("CardType", &KXSmartCardHeader::Type),
      util::conv::Field("NumOfTemplate", &KXSmartCardHeader::NumOfTemplate),
      util::conv::Field("TemplateSize", &KXSmartCardHeader::TemplateSize),
      util::conv::Field("IssueCount", &KXSmartCardHeader::IssueCount),
      util::conv::Field("DuressMask", &KXSmartCardHeader::DuressMask),
      util::conv::Field("CardAuthMode", &KXSmartCardHeader::CardAuthMode),
      util::conv::Field("UseAlphanumericID", &KXSmartCardHeader::UseAlphanumericID),
      util::conv::Field("CardAuthModeEx", &KXSmartCardHeader::CardAuthModeEx),
      util::conv::Field("NumOfFaceTemplate", &KXSmartCardHeader::NumOfFaceTemplate),
      util::conv::Reserved(1));
};
static_assert(util::conv::WireSize<KXSmartCardHeader>() == 16);

// 1568 bytes: template i occupies TemplateData bytes i × TemplateSize up to
// (i + 1) × TemplateSize.
struct KXSmartCardCredentials {
  std::array<uint8_t, 32> PIN{};
  std::array<uint8_t, kTemplateAreaSize> TemplateData{};

  bool operator==(const KXSmartCardCredentials&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("PIN", &KXSmartCardCredentials::PIN, util::conv::kSecret),
      util::conv::Field("TemplateData", &KXSmartCardCredentials::TemplateData, util::conv::kSecret));
};
static_assert(util::conv::WireSize<KXSmartCardCredentials>() == 1568);

// 40 bytes; an AccessGroupID of 0 is an empty slot.
struct KXAccessOnCardData {
  std::array<uint16_t, kMaxAccessGroups> AccessGroupID{};
  uint32_t StartTime = 0;
  uint32_t EndTime = 0;

  bool operator==(const KXAccessOnCardData&) const = default;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("AccessGroupID", &KXAccessOnCardData::AccessGroupID),
                         util::conv::Field("StartTime", &KXAccessOnCardData::StartTime),
                         util::conv::Field("EndTime", &KXAccessOnCardData::EndTime));
};
static_assert(util::conv::WireSize<KXAccessOnCardData>() == 40);

// 1656 bytes.
struct KXSmartCardData {
  KXSmartCardHeader Header;
  std::array<uint8_t, kCardDataSize> CardID{};  // left-aligned
  KXSmartCardCredentials Credentials;
  KXAccessOnCardData AccessOnData;

  bool operator==(const KXSmartCardData&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Header", &KXSmartCardData::Header),
                                                     util::conv::Field("CardID", &KXSmartCardData::CardID),
                                                     util::conv::Field("Credentials", &KXSmartCardData::Credentials),
                                                     util::conv::Field("AccessOnData", &KXSmartCardData::AccessOnData));
};
inline constexpr size_t kSmartCardSize = 1656;
static_assert(util::conv::WireSize<KXSmartCardData>() == kSmartCardSize);
inline constexpr size_t kCSNCardSize = util::conv::WireSize<KXCSNCard>();

// 1660 bytes: one scanned card. IsSmartCard 1: Data is a KXSmartCardData;
// any other value: Data starts with a KXCSNCard and is zero behind it.
struct KXCard {
  uint8_t IsSmartCard = 0;
  std::array<uint8_t, kSmartCardSize> Data{};

  bool operator==(const KXCard&) const = default;

  // The CSN record at the start of Data; none for a smart card.
  std::optional<KXCSNCard> GetCSNCard() const {
    if (IsSmartCard == 1) {
      return std::nullopt;
    }
    return util::conv::DecodeFrom<KXCSNCard>(Data);
  }
  // The smart-card record in Data; none for a CSN card.
  std::optional<KXSmartCardData> GetSmartCard() const {
    if (IsSmartCard != 1) {
      return std::nullopt;
    }
    return util::conv::DecodeFrom<KXSmartCardData>(Data);
  }

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("IsSmartCard", &KXCard::IsSmartCard), util::conv::Reserved(3),
                         util::conv::Field("Data", &KXCard::Data, util::conv::kSecret));
};
static_assert(util::conv::WireSize<KXCard>() == 1660);

// 34 bytes; the card ID right-aligned, zero bytes in front.
struct KXBlacklist {
  std::array<uint8_t, kCardDataSize> CardID{};
  uint16_t IssueCount = 0;

  bool operator==(const KXBlacklist&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("CardID", &KXBlacklist::CardID),
                                                     util::conv::Field("IssueCount", &KXBlacklist::IssueCount));
};
static_assert(util::conv::WireSize<KXBlacklist>() == 34);

}  // namespace proto::command::card::data
