#pragma once

// The handshake record both sides exchange when a device connection opens.

#include <array>
#include <cstdint>

#include "util/conv/record.h"

namespace proto::socket::connection {

using util::conv::FormatValue;

// 68 bytes. The gateway sends MaxPacketSize 0, its connection key on plain
// TCP (zeros on TLS) and zero flags; a device's record is stored as received
// and its MaxPacketSize decides how requests to it are split. Key is secret:
// the record is logged without it.
struct KXHandshake {
  uint32_t MaxPacketSize = 0;  // header included; 0 = no limit
  std::array<uint8_t, 32> Key{};
  uint8_t DualIDSupported = 0;  // device: 1 when it takes alphanumeric user IDs
  uint8_t UseAlphanumericID = 0;
  uint8_t CredentialKeySupported = 0;
  uint8_t CredentialKeyRequired = 0;
  uint8_t DiscoverySession = 0;
  uint8_t GDPRSupport = 0;

  bool operator==(const KXHandshake&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("MaxPacketSize", &KXHandshake::MaxPacketSize),
      util::conv::Field("Key", &KXHandshake::Key, util::conv::kSecret),
      util::conv::Field("DualIDSupported", &KXHandshake::DualIDSupported),
      util::conv::Field("UseAlphanumericID", &KXHandshake::UseAlphanumericID),
      util::conv::Field("CredentialKeySupported", &KXHandshake::CredentialKeySupported),
      util::conv::Field("CredentialKeyRequired", &KXHandshake::CredentialKeyRequired),
      util::conv::Field("DiscoverySession", &KXHandshake::DiscoverySession),
      util::conv::Field("GDPRSupport", &KXHandshake::GDPRSupport),
      util::conv::Reserved(26));
};
static_assert(util::conv::WireSize<KXHandshake>() == 68);

}  // namespace proto::socket::connection
