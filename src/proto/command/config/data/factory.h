/*
 * Maps the read-only factory block onto two records whose kFields tables set the order and width
 * of every wire field, and the static_asserts check those widths at compile time. Version is a
 * three-byte version number padded to four bytes, reused for the board, kernel, core and firmware
 * versions in KXFactoryConfig.
 */
#pragma once

// The factory configuration block (mask 0x1 of the plain pair): what the
// device was built with. Read only.

#include <array>
#include <cstdint>
#include <string>

#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

struct Version {
  uint8_t Major = 0;
  uint8_t Minor = 0;
  uint8_t Ext = 0;

  bool operator==(const Version&) const = default;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Major", &Version::Major), util::conv::Field("Minor", &Version::Minor),
                         util::conv::Field("Ext", &Version::Ext), util::conv::Reserved(1));
};
static_assert(util::conv::WireSize<Version>() == 4);

// 188 bytes.
struct KXFactoryConfig {
  uint32_t DeviceID = 0;
  std::array<uint8_t, 6> MACAddr{};
  std::string ModelName;
  Version BoardVer;
  Version KernelVer;
  Version KXCoreVer;
  Version FirmwareVer;
  std::string KernelRev;
  std::string KXCoreRev;
  std::string FirmwareRev;

  bool operator==(const KXFactoryConfig&) const = default;

  using R = KXFactoryConfig;
  // Offsets follow from the widths: DeviceID 0 to 3, MACAddr 4 to 9, two reserved bytes, ModelName
  // at 12, the four versions at 44, 48, 52 and 56, the three revision texts at 60, 92 and 124, and
  // 32 reserved bytes from 156 to 188.
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("DeviceID", &R::DeviceID), util::conv::Field("MACAddr", &R::MACAddr),
      util::conv::Reserved(2), util::conv::Text("ModelName", &R::ModelName, 32),
      util::conv::Field("BoardVer", &R::BoardVer), util::conv::Field("KernelVer", &R::KernelVer),
      util::conv::Field("KXCoreVer", &R::KXCoreVer), util::conv::Field("FirmwareVer", &R::FirmwareVer),
      util::conv::Text("KernelRev", &R::KernelRev, 32), util::conv::Text("KXCoreRev", &R::KXCoreRev, 32),
      util::conv::Text("FirmwareRev", &R::FirmwareRev, 32), util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXFactoryConfig>() == 188);

}  // namespace proto::command::config::data
