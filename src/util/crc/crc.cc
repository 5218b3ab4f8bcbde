/*
 * Computes the header's reflected CRC-16 byte by byte from a 256-entry table built at compile
 * time.
 */
#include "util/crc/crc.h"

#include <array>

namespace util::crc {
namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x1189 && kTable[2] == 0x2312 && kTable[128] == 0x8408);

}  // namespace

uint16_t ComputeCRC16CCITT(std::span<const uint8_t> data) {
  uint16_t crc = 0xFFFF;
  for (uint8_t b : data) {
    // The low byte of crc XOR b indexes the table; the surviving high byte shifts down into the
    // low byte.
    crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ b) & 0xFF]);
  }
  return crc;
}

}  // namespace util::crc
