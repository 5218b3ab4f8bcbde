/*
 * Turns the result code of a device response header into an optional KXCoreError and, from it, a
 * status. GetPacketError reads the header's Code and passes it to ResultToKXCoreError. Codes 0 and
 * 1 give OK. Any other code gives an error whose text names the error and prints the whole header
 * with field names.
 */
#include "proto/err/packet_error.h"

#include <array>
#include <utility>

#include "absl/strings/str_format.h"
#include "util/err/error.h"
#include "util/fmt/value.h"

namespace proto::err {
namespace {

// Results with a fixed meaning; every other failure result is read as a
// negative 16-bit number.
constexpr std::array<std::pair<uint16_t, KXCoreError>, 11> kFixedResults = {{
    {0x0002, KXCoreError::KX_SDK_ERROR_DEVICE_BUSY},
    {0x0100, KXCoreError::KX_ERR_NOT_SUPPORTED},
    {0x0101, KXCoreError::KX_ERR_INVALID_PARAM},
    {0x0102, KXCoreError::KX_ERR_INVALID_PACKET},
    {0x0103, KXCoreError::KX_ERR_DUPLICATE_ID},
    {0x0104, KXCoreError::KX_ERR_USER_FULL},
    {0x0105, KXCoreError::KX_ERR_INVALID_SLOT_DATA},
    {0x0106, KXCoreError::KX_ERR_CANNOT_FIND_USER},
    {0x0107, KXCoreError::KX_ERR_INVALID_LOG_FILE},
    {0x0108, KXCoreError::KX_ERR_SSL_EXIST},
    {0x0109, KXCoreError::KX_ERR_SSL_INVALID_CERT},
}};

}  // namespace

std::optional<KXCoreError> ResultToKXCoreError(uint16_t code) {
  // Both 0 and 1 mean success. Per the dispatcher, 1 is an acknowledgement.
  if (code == 0 || code == 1) {
    return std::nullopt;
  }
  // The fixed rows are checked before the negative reading, so 0x0100 gives KX_ERR_NOT_SUPPORTED
  // and not -65280.
  for (const auto& [result, error] : kFixedResults) {
    if (result == code) {
      return error;
    }
  }
  // The code is widened to int32_t before subtracting, so the result is negative: 0xFFFE gives
  // 65534 - 65536 = -2.
  return static_cast<KXCoreError>(static_cast<int32_t>(code) - 65536);
}

absl::Status GetPacketError(const packet::PacketHeader& header) {
  std::optional<KXCoreError> error = ResultToKXCoreError(header.Code);
  if (!error.has_value()) {
    return absl::OkStatus();
  }
  return util::err::Error(absl::StrFormat("Packet error: %s %s", util::fmt::V(*error), util::fmt::PlusV(header)));
}

}  // namespace proto::err
