#pragma once

// The authentication blocks: the legacy record (mask 0x00000020 of the plain
// pair, schedule slots for modes 0-10) and the extended record (mask
// 0x00000001 of the EX pair, 128 slots of which modes 11-127 are used), and
// the operator record both share.
//
// Flags are raw bytes (1 is true, anything else false). Neither record holds
// more than kMaxOperators operators, whatever NumOperators says.

#include <array>
#include <cstdint>
#include <string>

#include "util/conv/record.h"

namespace proto::command::config::data {

inline constexpr uint32_t kAuthConfigMask = 0x00000020;
inline constexpr uint32_t kAuthConfigExMask = 0x00000001;  // EX pair
inline constexpr int kMaxOperators = 10;
inline constexpr int kNumAuthModes = 11;     // legacy slots 0-10
inline constexpr int kNumExtAuthModes = 128;  // extended slots, 11-127 used
inline constexpr int kFirstExtAuthMode = 11;

// 36 bytes.
struct KXOperator {
  std::string UserID;  // 32 bytes of text
  uint8_t Level = 0;   // 0 none, 1 administrator, 2 configuration, 3 user

  bool operator==(const KXOperator&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Text("UserID", &KXOperator::UserID, 32),
                         util::conv::Field("Level", &KXOperator::Level), util::conv::Reserved(3));
};
static_assert(util::conv::WireSize<KXOperator>() == 36);

// The two runs of settings both records carry after their schedule table,
// apart because the reserved space between them differs (29 bytes legacy,
// 5 EX).
struct KXAuthAPB {
  uint8_t UseGlobalAPB = 0;
  uint8_t GlobalAPBFailAction = 0;  // 0 none, 1 soft, 2 hard
  uint8_t UseGroupMatching = 0;

  bool operator==(const KXAuthAPB&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("UseGlobalAPB", &KXAuthAPB::UseGlobalAPB),
                         util::conv::Field("GlobalAPBFailAction", &KXAuthAPB::GlobalAPBFailAction),
                         util::conv::Field("UseGroupMatching", &KXAuthAPB::UseGroupMatching));
};
static_assert(util::conv::WireSize<KXAuthAPB>() == 3);

struct KXAuthOptions {
  uint8_t UsePrivateAuth = 0;
  uint8_t FaceDetectionLevel = 0;  // 0 none, 1 normal, 2 strict
  uint8_t UseServerMatching = 0;
  uint8_t UseFullAccess = 0;
  uint8_t MatchTimeout = 0;
  uint8_t AuthTimeout = 0;
  uint8_t NumOperators = 0;  // may exceed kMaxOperators on the wire
  std::array<KXOperator, kMaxOperators> Operators{};

  bool operator==(const KXAuthOptions&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("UsePrivateAuth", &KXAuthOptions::UsePrivateAuth),
      util::conv::Field("FaceDetectionLevel", &KXAuthOptions::FaceDetectionLevel),
      util::conv::Field("UseServerMatching", &KXAuthOptions::UseServerMatching),
      util::conv::Field("UseFullAccess", &KXAuthOptions::UseFullAccess),
      util::conv::Field("MatchTimeout", &KXAuthOptions::MatchTimeout),
      util::conv::Field("AuthTimeout", &KXAuthOptions::AuthTimeout),
      util::conv::Field("NumOperators", &KXAuthOptions::NumOperators), util::conv::Reserved(1),
      util::conv::Field("Operators", &KXAuthOptions::Operators));
};
static_assert(util::conv::WireSize<KXAuthOptions>() == 368);

// 444 bytes: schedules at 0, APB at 44, options at 76.
struct KXAuthConfig {
  std::array<uint32_t, kNumAuthModes> AuthSchedules{};
  KXAuthAPB APB;
  KXAuthOptions Options;

  bool operator==(const KXAuthConfig&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("AuthSchedules", &KXAuthConfig::AuthSchedules), util::conv::Field("APB", &KXAuthConfig::APB),
      util::conv::Reserved(29), util::conv::Field("Options", &KXAuthConfig::Options));
};
static_assert(util::conv::WireSize<KXAuthConfig>() == 444);

// 1144 bytes: schedules at 0, APB at 512, options at 520, 256 reserved at 888.
struct KXAuthConfigEx {
  std::array<uint32_t, kNumExtAuthModes> ExtAuthSchedules{};
  KXAuthAPB APB;
  KXAuthOptions Options;

  bool operator==(const KXAuthConfigEx&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ExtAuthSchedules", &KXAuthConfigEx::ExtAuthSchedules),
      util::conv::Field("APB", &KXAuthConfigEx::APB), util::conv::Reserved(5),
      util::conv::Field("Options", &KXAuthConfigEx::Options), util::conv::Reserved(256));
};
static_assert(util::conv::WireSize<KXAuthConfigEx>() == 1144);

using util::conv::FormatValue;

}  // namespace proto::command::config::data
