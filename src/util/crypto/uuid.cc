/*
 * Builds a random version 4 UUID: 16 bytes from OpenSSL's random source, with the version and
 * variant bits forced, then hex-encoded.
 */
#include "util/crypto/uuid.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>

#include "absl/status/status.h"

namespace util::crypto {

absl::StatusOr<std::string> NewUUID() {
  std::array<uint8_t, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    return absl::InternalError("Cannot read the random source");
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      out += '-';
    }
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace util::crypto
