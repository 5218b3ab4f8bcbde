/*
 * Validates a QR text (length, then printable bytes) and turns it into fixed 32-byte card data.
 */
#include "util/qr/qr.h"

#include <algorithm>

#include "absl/strings/str_format.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace util::qr {
namespace {

// Every rejection passes through here, so each one is logged at error level as well as returned.
absl::Status Fail(std::string text) {
  absl::Status s = util::err::Error(std::move(text));
  util::log::ErrorLogger.Printf("%s", util::fmt::V(s));
  return s;
}

}  // namespace

absl::Status CheckQRText(std::string_view text) {
  if (text.empty()) {
    return Fail(absl::StrFormat("Empty QR text: %d", text.size()));
  }
  if (text.size() > kMaxQRText) {
    return Fail(absl::StrFormat("Too large QR text: %d > %d", text.size(), kMaxQRText));
  }
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    // Bytes outside 32..126, control characters and any non-ASCII byte, are rejected.
    if (b < 32 || b > 126) {
      return Fail(absl::StrFormat("Invalid QR character: %d", b));
    }
  }
  return absl::OkStatus();
}

absl::StatusOr<std::array<uint8_t, kMaxQRText>> ConvertToCardData(std::string_view text) {
  if (absl::Status s = CheckQRText(text); !s.ok()) {
    return s;
  }
  std::array<uint8_t, kMaxQRText> out{};
  // Right-aligns the text: a 5-byte text lands in bytes 27..31 with zeros before it.
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(kMaxQRText - text.size()));
  return out;
}

}  // namespace util::qr
