#pragma once

// The device's wireless settings: the WLAN block (mask 0x00000010). The
// network key is a secret field: the record's text forms print it as a fixed
// mark, so the record may be logged whole.

#include <array>
#include <cstdint>
#include <string>

#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

// The values of the API's enumerations of the same names (ruvo.network).
enum class WLANOperationMode : uint8_t {
  MANAGED = 0,
  ADHOC = 1,
};

enum class WLANAuthType : uint8_t {
  OPEN = 0,
  SHARED = 1,
  WPA_PSK = 2,
  WPA2_PSK = 3,
};

enum class WLANEncryptionType : uint8_t {
  NONE = 0,
  WEP = 1,
  TKIP_AES = 2,
  AES = 3,
  TKIP = 4,
};

inline constexpr uint32_t kWLANConfigMask = 0x00000010;

// Block 0x00000010, 132 bytes.
struct KXWLANConfig {
  uint8_t Enabled = 0;  // 1: the wireless interface is on
  WLANOperationMode OperationMode = WLANOperationMode::MANAGED;
  WLANAuthType AuthType = WLANAuthType::OPEN;
  WLANEncryptionType EncryptionType = WLANEncryptionType::NONE;
  std::string ESSID;    // network name
  std::string AuthKey;  // network key: never printed
  std::array<uint8_t, 32> Reserved{};

  bool operator==(const KXWLANConfig&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Enabled", &KXWLANConfig::Enabled),
      util::conv::Field("OperationMode", &KXWLANConfig::OperationMode),
      util::conv::Field("AuthType", &KXWLANConfig::AuthType),
      util::conv::Field("EncryptionType", &KXWLANConfig::EncryptionType),
      util::conv::Text("ESSID", &KXWLANConfig::ESSID, 32),
      util::conv::Text("AuthKey", &KXWLANConfig::AuthKey, 64, util::conv::kSecret),
      util::conv::Field("Reserved", &KXWLANConfig::Reserved));
};
static_assert(util::conv::WireSize<KXWLANConfig>() == 132);

}  // namespace proto::command::config::data
