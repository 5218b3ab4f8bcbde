#pragma once

// The checksum of smart cards: CRC-16/MCRF4XX (polynomial 0x1021 reflected
// as 0x8408, reflected input and output, initial value 0xFFFF, no final XOR),
// table-driven. "123456789" gives 0x6F91; no bytes give 0xFFFF.

#include <cstdint>
#include <span>

namespace util::crc {

uint16_t ComputeCRC16CCITT(std::span<const uint8_t> data);

}  // namespace util::crc
