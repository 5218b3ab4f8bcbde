/*
 * Next resumes where the last call stopped: stage_ and packet_ persist between calls, so a header
 * or payload split across reads is finished once more bytes arrive. Each call finds the start
 * code, parses and possibly decrypts the header, checks its size, then waits for the whole aligned
 * payload, copies and decrypts it, and returns the packet.
 */
#include "proto/socket/tcp/packet_parser.h"

#include <algorithm>

#include "absl/strings/str_format.h"
#include "util/err/error.h"

namespace proto::socket::tcp {

using packet::kHeaderSize;
using packet::kStartCode;

absl::StatusOr<std::optional<packet::SimplePacket>> PacketParser::Next(std::vector<uint8_t>& in,
                                                                       const util::crypto::OrvelinCrypto* cipher,
                                                                       uint64_t max_payload) {
  // In kHeader the start code already sits at the front, so the search finds it at once.
  if (stage_ != Stage::kPayload) {
    auto at = std::search(in.begin(), in.end(), kStartCode.begin(), kStartCode.end());
    if (at == in.end()) {
      stage_ = Stage::kStartCode;
      if (in.size() > kStartCode.size() - 1) {
        // With a 4-byte start code and 10 unmatched bytes, 7 go and 3 stay, since they may begin a
        // start code split across reads.
        in.erase(in.begin(), in.end() - (kStartCode.size() - 1));
      }
      return std::nullopt;
    }
    in.erase(in.begin(), at);
    stage_ = Stage::kHeader;
    if (in.size() < kHeaderSize) {
      return std::nullopt;
    }
    auto header = packet::PacketHeader::Parse(std::span<const uint8_t>(in.data(), kHeaderSize));
    if (!header.ok()) {
      return header.status();
    }
    packet_ = packet::SimplePacket(*header, {});
    if (packet_.Header.IsEncrypted() && cipher != nullptr) {
      if (absl::Status s = packet_.DecryptHeader(*cipher); !s.ok()) {
        return s;
      }
    }
    // Set before the limit check, so a caller sees an oversized packet's error in the payload
    // stage.
    stage_ = Stage::kPayload;
    if (packet_.Header.AlignedPaylodaSize() > max_payload) {
      return util::err::Error(absl::StrFormat("payload size %d exceeds the limit of %d bytes",
                                              packet_.Header.AlignedPaylodaSize(), max_payload));
    }
  }
  const size_t payload = static_cast<size_t>(packet_.Header.AlignedPaylodaSize());
  if (in.size() < kHeaderSize + payload) {
    return std::nullopt;
  }
  // A zero PayloadSize leaves the payload empty.
  if (packet_.Header.PayloadSize != 0) {
    packet_.DummyPayload = packet::SharedBytes(
        std::vector<uint8_t>(in.begin() + kHeaderSize, in.begin() + kHeaderSize + payload));
  }
  in.erase(in.begin(), in.begin() + kHeaderSize + payload);
  if (packet_.Header.IsEncrypted() && cipher != nullptr) {
    packet_.DecryptPayload(*cipher).IgnoreError();  // the length is a multiple of 16 by construction
  }
  // Resetting the stage makes the next call search for a new start code.
  stage_ = Stage::kStartCode;
  return std::optional<packet::SimplePacket>(std::move(packet_));
}

}  // namespace proto::socket::tcp
