/*
 * Checks the text that String and the fmt helpers give each Command value, across the whole 16-bit
 * range. Listed codes print their KX_CMD_ name. Codes the gateway sends, and codes missing from
 * the table, print as "Command(n)" with n in decimal.
 */
#include "proto/packet/command.h"

#include <gtest/gtest.h>

#include "util/fmt/value.h"

namespace proto::packet {
namespace packet_command_test {

TEST(CommandTest, NamesAndFallbacks) {
  struct Case {
    uint16_t code;
    const char* text;
  };
  // Three groups: codes that have names, gateway codes printed by number, and codes absent from
  // the table.
  for (const Case& c : std::vector<Case>{
           {0x0010, "KX_CMD_HANDSHAKE"},
           {0x0101, "KX_CMD_GET_CONFIG"},
           {0x01A3, "KX_CMD_EXTRACT_FACE_TEMPLATE"},
           {0x0663, "KX_CMD_SET_LIFT_LOCK_UNLOCK_ZONE_ALARM"},
           {0x1002, "KX_CMD_UDP_SET_CONFIG"},
           {0x2014, "KX_CMD_QUERY_USER_PHRASE"},
           {0x9005, "KX_CMD_DEL_ROOT_CA_CERT"},
           // Sent by the gateway, deliberately printed by number.
           {0x0122, "Command(290)"},
           {0x01A2, "Command(418)"},
           {0x0303, "Command(771)"},
           {0x0304, "Command(772)"},
           {0x0455, "Command(1109)"},
           {0x0456, "Command(1110)"},
           {0x0457, "Command(1111)"},
           // Not in the table at all.
           {0x0000, "Command(0)"},
           {0x0103, "Command(259)"},
           {0x0104, "Command(260)"},
           {0x0121, "Command(289)"},
           {0x2013, "Command(8211)"},
           {0x8000, "Command(32768)"},
           {0xFFFF, "Command(65535)"},
       }) {
    EXPECT_EQ(String(static_cast<Command>(c.code)), c.text);
  }
  // V prints the name. PlusV of KX_CMD_GET_DEVICE_CAPABILITY (0x0122, 290) still gives the numeric
  // form, matching the 0x0122 row above.
  EXPECT_EQ(util::fmt::V(Command::KX_CMD_KEEP_ALIVE), "KX_CMD_KEEP_ALIVE");
  EXPECT_EQ(util::fmt::PlusV(Command::KX_CMD_GET_DEVICE_CAPABILITY), "Command(290)");
}

TEST(CommandTest, ExactlyTheListedCodesHaveNames) {
  int named = 0;
  // The counter is uint32_t so the loop can pass 0xFFFF and stop. A uint16_t counter would wrap
  // back to zero and never end.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const std::string text = String(static_cast<Command>(code));
    // rfind with position 0 matches only at the start, so this is a prefix test.
    if (text.rfind("KX_CMD_", 0) == 0) {
      ++named;
    } else {
      EXPECT_EQ(text, "Command(" + std::to_string(code) + ")");
    }
  }
  // Adding or removing a named command changes this count, and the number must be updated with it.
  EXPECT_EQ(named, 136);
}

}  // namespace packet_command_test
}  // namespace proto::packet
