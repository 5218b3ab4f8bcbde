#pragma once

// Turns the result code of a device response into an error.

#include <cstdint>
#include <optional>

#include "absl/status/status.h"
#include "proto/err/kx_core_error.h"
#include "proto/packet/packet.h"

namespace proto::err {

// The KXCoreError that a response's `Code` stands for; none for 0 and 1
// (success). Codes 2 and 0x0100..0x0109 have fixed values; any other code c
// stands for c - 65536 (0xFFFF gives -1, 0x0003 gives -65533).
std::optional<KXCoreError> ResultToKXCoreError(uint16_t code);

// OK when the header's `Code` means success; otherwise an error whose text is
// "Packet error: <KXCoreError by name> <header field by field>", e.g.
// "Packet error: KX_ERR_NOT_SUPPORTED {StartCode:[123 123 60 60] ...}".
absl::Status GetPacketError(const packet::PacketHeader& header);

}  // namespace proto::err
