#include "util/crc/crc.h"

#include <gtest/gtest.h>

#include <string_view>

namespace util::crc {
namespace crc_test {

uint16_t Of(std::string_view text) {
  return ComputeCRC16CCITT(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(CRC16Test, CatalogueValues) {
  EXPECT_EQ(Of("123456789"), 0x6F91);
  EXPECT_EQ(Of(""), 0xFFFF);
  // One byte: the register's low byte goes through the table once.
  EXPECT_EQ(Of(std::string_view("\0", 1)), 0x0F87);
}

}  // namespace crc_test
}  // namespace util::crc
