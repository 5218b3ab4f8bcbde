#pragma once

// The event block (mask 0x00800000): the image event filters, for which
// events and during which schedule a device stores a camera image with its
// event log.

#include <array>
#include <cstdint>

#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

inline constexpr uint32_t kEventConfigMask = 0x00800000;
inline constexpr uint32_t kMaxImageEventFilters = 32;

struct KXImageEventFilter {
  uint8_t MainEventCode = 0;  // the high byte of a 16-bit event code
  uint32_t ScheduleID = 0;

  bool operator==(const KXImageEventFilter&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("MainEventCode", &KXImageEventFilter::MainEventCode),
                         util::conv::Reserved(3), util::conv::Field("ScheduleID", &KXImageEventFilter::ScheduleID));
};
static_assert(util::conv::WireSize<KXImageEventFilter>() == 8);

// Block 0x00800000, 292 bytes; the first NumImageEventFilter filters are in use.
struct KXEventConfig {
  uint32_t NumImageEventFilter = 0;
  std::array<KXImageEventFilter, kMaxImageEventFilters> ImageEventFilter{};

  bool operator==(const KXEventConfig&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("NumImageEventFilter", &KXEventConfig::NumImageEventFilter),
                         util::conv::Field("ImageEventFilter", &KXEventConfig::ImageEventFilter),
                         util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXEventConfig>() == 292);

}  // namespace proto::command::config::data
