#pragma once

// The framing of the device byte stream: finds the start code (skipping
// stray bytes), reads the 36-byte header and the payload (PayloadSize raised
// to a multiple of 16 when the packet is flagged encrypted) and decrypts both
// when a cipher is given. Used by the gateway's reader and by the simulated
// device.

#include <optional>

#include "absl/status/statusor.h"
#include "proto/packet/packet.h"
#include "util/crypto/orvelin_crypto.h"

namespace proto::socket::tcp {

class PacketParser {
 public:
  enum class Stage {
    kStartCode,  // looking for "{{<<"
    kHeader,     // start code found, header incomplete
    kPayload,    // header read, payload incomplete
  };

  // Parses the next packet from the front of `in`, erasing the bytes it
  // uses and stray bytes before a start code (it keeps the last three bytes
  // that might begin one). nullopt: more bytes are needed (call again with
  // more). An error (a payload over `max_payload`) leaves the stream unusable.
  absl::StatusOr<std::optional<packet::SimplePacket>> Next(std::vector<uint8_t>& in,
                                                           const util::crypto::OrvelinCrypto* cipher,
                                                           uint64_t max_payload);
  Stage stage() const { return stage_; }
  // The header of the packet whose payload is incomplete (stage kPayload).
  const packet::PacketHeader& header() const { return packet_.Header; }

 private:
  Stage stage_ = Stage::kStartCode;
  packet::SimplePacket packet_;
};

}  // namespace proto::socket::tcp
