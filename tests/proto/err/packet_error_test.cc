/*
 * Checks how the 16-bit result code in a packet header becomes an error. ResultToKXCoreError gives
 * no error for codes 0 and 1 and a KXCoreError for any other code. GetPacketError turns the same
 * header into an OK status, or into a failed one whose message names that error and then lists
 * every header field.
 */
#include "proto/err/packet_error.h"

#include <gtest/gtest.h>

namespace proto::err {
namespace err_packet_error_test {

using packet::Command;
using packet::PacketHeader;

TEST(PacketErrorTest, ResultCodeMapping) {
  struct Case {
    uint16_t code;
    int32_t value;
    const char* name;
  };
  // Codes without a named meaning come out as code minus 65536: 0x010A (266) gives -65270, 0xFFFF
  // gives -1, and 0xFDA8 (64936) lands on -600, the same value 0x0100 maps to.
  for (const Case& c : std::vector<Case>{
           {0x0002, -10007, "KX_SDK_ERROR_DEVICE_BUSY"}, {0x0100, -600, "KX_ERR_NOT_SUPPORTED"},
           {0x0101, -200, "KX_ERR_INVALID_PARAM"},       {0x0102, -201, "KX_ERR_INVALID_PACKET"},
           {0x0103, -705, "KX_ERR_DUPLICATE_ID"},        {0x0104, -706, "KX_ERR_USER_FULL"},
           {0x0105, -703, "KX_ERR_INVALID_SLOT_DATA"},   {0x0106, -714, "KX_ERR_CANNOT_FIND_USER"},
           {0x0107, -712, "KX_ERR_INVALID_LOG_FILE"},    {0x0108, -3001, "KX_ERR_SSL_EXIST"},
           {0x0109, -3004, "KX_ERR_SSL_INVALID_CERT"},   {0x010A, -65270, "KXCoreError(-65270)"},
           {0xFFFF, -1, "KX_ERR_FROM_DEVICE_DRIVER"},    {0xFF00, -256, "KXCoreError(-256)"},
           {0xFDA8, -600, "KX_ERR_NOT_SUPPORTED"},       {0xD8E5, -10011, "KX_SDK_ERROR_UNKNOWN_FINGER_TEMPLATE"},
           {0x0003, -65533, "KXCoreError(-65533)"},      {0x7FFF, -32769, "KXCoreError(-32769)"},
           {0x8000, -32768, "KXCoreError(-32768)"},
       }) {
    std::optional<KXCoreError> error = ResultToKXCoreError(c.code);
    ASSERT_TRUE(error.has_value()) << c.code;
    EXPECT_EQ(static_cast<int32_t>(*error), c.value) << c.code;

    // Only the result code changes between cases, so the message prefix checked below depends on
    // the error name alone.
    PacketHeader h = PacketHeader::Make(5, 2, 0, 0, 1, 0, c.code, Command::KX_CMD_SET_USER, 0, 0);
    absl::Status s = GetPacketError(h);
    EXPECT_FALSE(s.ok());
    // Only the start of the message is checked here; the full header text after the brace is
    // pinned by ExactText.
    EXPECT_EQ(std::string(s.message()).rfind(std::string("Packet error: ") + c.name + " {", 0), 0u) << s.message();
  }
}

TEST(PacketErrorTest, SuccessResults) {
  for (uint16_t code : {0, 1}) {
    EXPECT_FALSE(ResultToKXCoreError(code).has_value());
    EXPECT_TRUE(GetPacketError(PacketHeader::Make(5, 2, 0, 0, 1, 0, code, Command::KX_CMD_SET_USER, 0, 0)).ok());
  }
}

TEST(PacketErrorTest, ExactText) {
  PacketHeader h = PacketHeader::Make(1234, 2, 7, 0, 1, 0, 0x0100, Command::KX_CMD_GET_CONFIG, 0, 3);
  // After the start code and checksum, the fields follow Make's argument order: DeviceID 1234,
  // Flag 2, SequenceNO 7, Index 0, TotalNo 1, PayloadSize 0, and Code 0x0100 printed in decimal as
  // 256.
  EXPECT_EQ(GetPacketError(h).message(),
            "Packet error: KX_ERR_NOT_SUPPORTED {StartCode:[123 123 60 60] Checksum:0 DeviceID:1234 Flag:2 Version:0 "
            "SequenceNO:7 Index:0 TotalNo:1 PayloadSize:0 Code:256 Command:KX_CMD_GET_CONFIG Param1:0 Param2:3}");
}

}  // namespace err_packet_error_test
}  // namespace proto::err
