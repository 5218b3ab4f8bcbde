#pragma once

// QR card data: a QR text of 1 to 32 printable ASCII bytes (32 to 126) becomes
// 32 bytes of card data with the text right-aligned behind zero bytes.

#include <array>
#include <cstdint>
#include <string_view>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace util::qr {

inline constexpr size_t kMaxQRText = 32;

// In order: "Empty QR text: 0", "Too large QR text: <n> > 32" (the length in
// bytes, tested before the characters), "Invalid QR character: <byte>" for the
// first byte outside 32..126. Each failure is logged at error level.
absl::Status CheckQRText(std::string_view text);

// The card data of `text`, or the error of CheckQRText.
absl::StatusOr<std::array<uint8_t, kMaxQRText>> ConvertToCardData(std::string_view text);

}  // namespace util::qr
