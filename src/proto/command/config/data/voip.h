#pragma once

// The VoIP blocks: the legacy block (mask 0x00040000 of the plain pair, 32
// phone-book slots) and the extended block (mask 0x00000100 of the EX pair,
// 128 slots), and the RTSP block (mask 0x00000080 of the EX pair).
//
// The two VoIP records differ in more than size: the extended one puts its
// switch first and counts its phone book in one byte, the legacy one counts
// it in four bytes and keeps its switch (`Use`) after the DTMF mode.
// Passwords and the authorisation code are secret fields: never printed.

#include <array>
#include <cstdint>
#include <string>

#include "util/conv/field_span.h"
#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

inline constexpr uint32_t kVoipConfigMask = 0x00040000;
inline constexpr uint32_t kVoipConfigExMask = 0x00000100;
inline constexpr uint32_t kRtspConfigMask = 0x00000080;
inline constexpr int kMaxVoipPhones = 32;
inline constexpr int kMaxVoipExPhones = 128;

// 208 bytes: one phone-book slot.
struct KXUserPhoneItem {
  std::string PhoneNumber;  // 32 bytes
  std::string Description;  // 144 bytes

  bool operator==(const KXUserPhoneItem&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Text("PhoneNumber", &KXUserPhoneItem::PhoneNumber, 32),
                         util::conv::Text("Description", &KXUserPhoneItem::Description, 144),
                         util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXUserPhoneItem>() == 208);

// Block 0x00040000, 7020 bytes; the first NumPhoneBook slots are in use.
struct KXVoipConfig {
  std::string ServerURL;  // 256 bytes
  uint16_t ServerPort = 0;
  std::string UserID;  // 32 bytes
  std::string UserPW;  // 32 bytes, secret
  uint8_t ExitButton = 0;
  uint8_t DTMFMode = 0;
  uint8_t Use = 0;  // flag
  uint32_t NumPhoneBook = 0;
  std::array<KXUserPhoneItem, kMaxVoipPhones> Phonebook{};

  bool operator==(const KXVoipConfig&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Text("ServerURL", &KXVoipConfig::ServerURL, 256),
      util::conv::Field("ServerPort", &KXVoipConfig::ServerPort),
      util::conv::Text("UserID", &KXVoipConfig::UserID, 32),
      util::conv::Text("UserPW", &KXVoipConfig::UserPW, 32, util::conv::kSecret),
      util::conv::Field("ExitButton", &KXVoipConfig::ExitButton),
      util::conv::Field("DTMFMode", &KXVoipConfig::DTMFMode), util::conv::Field("Use", &KXVoipConfig::Use),
      util::conv::Reserved(1), util::conv::Reserved(2),
      util::conv::Field("NumPhoneBook", &KXVoipConfig::NumPhoneBook),
      util::conv::Field("Phonebook", &KXVoipConfig::Phonebook), util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXVoipConfig>() == 7020);
static_assert(util::conv::FieldSpanOf<KXVoipConfig>("Use").offset == 324);
static_assert(util::conv::FieldSpanOf<KXVoipConfig>("NumPhoneBook").offset == 328);
static_assert(util::conv::FieldSpanOf<KXVoipConfig>("Phonebook").offset == 332);

// 260 bytes.
struct KXVoipProxy {
  std::string URL;  // 256 bytes
  uint16_t Port = 0;

  bool operator==(const KXVoipProxy&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Text("URL", &KXVoipProxy::URL, 256),
                                                     util::conv::Field("Port", &KXVoipProxy::Port),
                                                     util::conv::Reserved(2));
};
static_assert(util::conv::WireSize<KXVoipProxy>() == 260);

// Block 0x00000100 (EX pair), 27280 bytes; the first NumPhoneBook slots are
// in use.
struct KXVoipConfigExt {
  uint8_t Enabled = 0;           // flag
  uint8_t UseOutboundProxy = 0;  // flag
  uint16_t RegistrationDuration = 0;
  std::string ServerURL;  // 256 bytes
  uint16_t ServerPort = 0;
  uint8_t SpeakerVolume = 0;
  uint8_t MicVolume = 0;
  std::string UserID;             // 32 bytes
  std::string UserPW;             // 32 bytes, secret
  std::string AuthorizationCode;  // 32 bytes, secret
  KXVoipProxy OutboundProxy;
  uint8_t ExitButton = 0;
  uint8_t DTMFMode = 0;
  uint8_t NumPhoneBook = 0;
  uint8_t ShowExtensionNumber = 0;  // flag
  std::array<KXUserPhoneItem, kMaxVoipExPhones> Phonebook{};

  bool operator==(const KXVoipConfigExt&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Enabled", &KXVoipConfigExt::Enabled),
      util::conv::Field("UseOutboundProxy", &KXVoipConfigExt::UseOutboundProxy),
      util::conv::Field("RegistrationDuration", &KXVoipConfigExt::RegistrationDuration),
      util::conv::Text("ServerURL", &KXVoipConfigExt::ServerURL, 256),
      util::conv::Field("ServerPort", &KXVoipConfigExt::ServerPort),
      util::conv::Field("SpeakerVolume", &KXVoipConfigExt::SpeakerVolume),
      util::conv::Field("MicVolume", &KXVoipConfigExt::MicVolume),
      util::conv::Text("UserID", &KXVoipConfigExt::UserID, 32),
      util::conv::Text("UserPW", &KXVoipConfigExt::UserPW, 32, util::conv::kSecret),
      util::conv::Text("AuthorizationCode", &KXVoipConfigExt::AuthorizationCode, 32, util::conv::kSecret),
      util::conv::Field("OutboundProxy", &KXVoipConfigExt::OutboundProxy),
      util::conv::Field("ExitButton", &KXVoipConfigExt::ExitButton),
      util::conv::Field("DTMFMode", &KXVoipConfigExt::DTMFMode),
      util::conv::Field("NumPhoneBook", &KXVoipConfigExt::NumPhoneBook),
      util::conv::Field("ShowExtensionNumber", &KXVoipConfigExt::ShowExtensionNumber),
      util::conv::Field("Phonebook", &KXVoipConfigExt::Phonebook), util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXVoipConfigExt>() == 27280);
static_assert(util::conv::FieldSpanOf<KXVoipConfigExt>("AuthorizationCode").offset == 328);
static_assert(util::conv::FieldSpanOf<KXVoipConfigExt>("OutboundProxy").offset == 360);
static_assert(util::conv::FieldSpanOf<KXVoipConfigExt>("NumPhoneBook").offset == 622);
static_assert(util::conv::FieldSpanOf<KXVoipConfigExt>("Phonebook").offset == 624);

// Block 0x00000080 (EX pair), 356 bytes.
struct KXRtspConfig {
  std::string ID;        // 32 bytes
  std::string Password;  // 32 bytes, secret
  std::string Address;   // 256 bytes
  uint16_t Port = 0;
  uint8_t Enabled = 0;  // flag

  bool operator==(const KXRtspConfig&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Text("ID", &KXRtspConfig::ID, 32),
      util::conv::Text("Password", &KXRtspConfig::Password, 32, util::conv::kSecret),
      util::conv::Text("Address", &KXRtspConfig::Address, 256), util::conv::Field("Port", &KXRtspConfig::Port),
      util::conv::Field("Enabled", &KXRtspConfig::Enabled), util::conv::Reserved(1), util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXRtspConfig>() == 356);
static_assert(util::conv::FieldSpanOf<KXRtspConfig>("Port").offset == 320);

}  // namespace proto::command::config::data
