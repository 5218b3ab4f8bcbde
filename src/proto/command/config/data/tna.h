#pragma once

// The time-and-attendance block (mask 0x00200000 of the plain pair) and the
// job-code section of a user record.
//
// Flags are raw bytes (1 is true, anything else false); labels are 48-byte
// NUL-padded text that a full label fills without a terminating NUL.

#include <array>
#include <cstdint>
#include <string>

#include "util/conv/record.h"

namespace proto::command::config::data {

inline constexpr uint32_t kTNAConfigMask = 0x00200000;
inline constexpr int kMaxTNAKeys = 16;
inline constexpr int kTNALabelSize = 48;
inline constexpr int kMaxJobCodes = 16;

// 84 bytes.
struct KXTNAInfo {
  uint8_t TNAMode = 0;      // 0 unused, 1 by user, 2 by schedule, 3 last choice, 4 fixed
  uint8_t TNAKey = 0;       // 0 none, 1-16
  uint8_t TNARequired = 0;  // flag
  std::array<uint32_t, kMaxTNAKeys> TNASchedule{};

  bool operator==(const KXTNAInfo&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("TNAMode", &KXTNAInfo::TNAMode), util::conv::Field("TNAKey", &KXTNAInfo::TNAKey),
      util::conv::Field("TNARequired", &KXTNAInfo::TNARequired), util::conv::Reserved(1),
      util::conv::Field("TNASchedule", &KXTNAInfo::TNASchedule), util::conv::Reserved(16));
};
static_assert(util::conv::WireSize<KXTNAInfo>() == 84);

// 784 bytes.
struct KXTNAExtInfo {
  std::array<std::string, kMaxTNAKeys> TNALabel{};

  bool operator==(const KXTNAExtInfo&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Text("TNALabel", &KXTNAExtInfo::TNALabel, kTNALabelSize), util::conv::Reserved(16));
};
static_assert(util::conv::WireSize<KXTNAExtInfo>() == 784);

// 900 bytes: TNAInfo at 0, TNAExtInfo at 84, 32 reserved bytes at 868.
struct KXTNAConfig {
  KXTNAInfo TNAInfo;
  KXTNAExtInfo TNAExtInfo;

  bool operator==(const KXTNAConfig&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("TNAInfo", &KXTNAConfig::TNAInfo),
                                                     util::conv::Field("TNAExtInfo", &KXTNAConfig::TNAExtInfo),
                                                     util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXTNAConfig>() == 900);

// One job code of a user, 52 bytes.
struct KXJobCode {
  uint32_t Code = 0;
  std::string Label;

  bool operator==(const KXJobCode&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Code", &KXJobCode::Code),
                                                     util::conv::Text("Label", &KXJobCode::Label, kTNALabelSize));
};
static_assert(util::conv::WireSize<KXJobCode>() == 52);

// The job-code section of a user record, 836 bytes: the first NumOfJobs
// entries are in use.
struct KXJob {
  uint8_t NumOfJobs = 0;
  std::array<KXJobCode, kMaxJobCodes> Jobs{};

  bool operator==(const KXJob&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("NumOfJobs", &KXJob::NumOfJobs),
                                                     util::conv::Reserved(3), util::conv::Field("Jobs", &KXJob::Jobs));
};
static_assert(util::conv::WireSize<KXJob>() == 836);

using util::conv::FormatValue;

}  // namespace proto::command::config::data
