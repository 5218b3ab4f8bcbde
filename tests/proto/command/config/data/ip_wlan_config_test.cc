/*
 * Checks the IP, IP-extension and WLAN records against byte layouts written out by hand. It also
 * checks that decoding then re-encoding returns reserved bytes and out-of-table enumeration values
 * unchanged, how short, empty and over-long blocks decode, and that the WLAN key never appears in
 * text. Put and PutText write little-endian integers and raw text at fixed offsets into a zeroed
 * buffer, so each golden vector states the layout field by field.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proto/command/config/data/ip_config.h"
#include "proto/command/config/data/wlan_config.h"
#include "util/conv/record.h"
#include "util/fmt/value.h"

namespace proto::command::config::data {
namespace data_ip_wlan_config_test {

// Writes the low width bytes of value, least significant first; higher bytes are dropped.
void Put(std::vector<uint8_t>& b, std::size_t offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Copies the text with no terminating zero; the zero-filled buffer supplies the end, and the
// caller keeps the text inside the buffer.
void PutText(std::vector<uint8_t>& b, std::size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
}

KXIPConfig SampleIP() {
  KXIPConfig c;
  c.ConnectionMode = ConnectionMode::DEVICE_TO_SERVER;
  c.UseDHCP = 1;
  c.UseDNS = 1;
  c.IPAddr = "192.168.10.20";
  c.Gateway = "192.168.10.1";
  c.SubnetMask = "255.255.255.0";
  c.ServerAddr = "192.168.100.200";  // 15 bytes
  c.Port = 51211;
  c.ServerPort = 51212;
  c.MTUSize = 1500;
  c.Baseband = EthernetBaseband::BASEBAND_100BASE_T;
  c.SSLServerPort = 51213;
  return c;
}

// Layout: three one-byte flags, reserved byte 3, 16-byte text fields at 4, 20, 36 and 52, u16
// ports at 68 and 70, MTU at 72, baseband at 74, reserved byte 75, SSL port at 76, the rest
// reserved up to 108.
std::vector<uint8_t> GoldenIP() {
  std::vector<uint8_t> b(108, 0);
  Put(b, 0, 1, 1);  // ConnectionMode
  Put(b, 1, 1, 1);  // UseDHCP
  Put(b, 2, 1, 1);  // UseDNS
  PutText(b, 4, "192.168.10.20");
  PutText(b, 20, "192.168.10.1");
  PutText(b, 36, "255.255.255.0");
  // The 16-byte field holds the 15 characters and leaves one zero byte.
  PutText(b, 52, "192.168.100.200");
  Put(b, 68, 51211, 2);
  Put(b, 70, 51212, 2);
  Put(b, 72, 1500, 2);
  Put(b, 74, 1, 1);  // Baseband
  Put(b, 76, 51213, 2);
  return b;
}

TEST(KXIPConfigTest, EncodesAndDecodesTheStatedLayout) {
  EXPECT_EQ(util::conv::ToBytes(SampleIP()), GoldenIP());
  absl::StatusOr<KXIPConfig> got = util::conv::FromBytes<KXIPConfig>(GoldenIP());
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_EQ(*got, SampleIP());
}

// The connection-mode change rewrites a record it read: bytes it does not
// mean to change, reserved ones and unknown enumeration values included,
// must go back as they came.
TEST(KXIPConfigTest, ReadModifyWriteKeepsReservedBytesAndUnknownValues) {
  std::vector<uint8_t> b = GoldenIP();
  Put(b, 3, 0xA5, 1);    // Reserved1
  Put(b, 74, 7, 1);      // Baseband outside the table
  Put(b, 75, 0x5A, 1);   // Reserved2
  Put(b, 100, 0xEE, 1);  // inside Reserved3
  absl::StatusOr<KXIPConfig> got = util::conv::FromBytes<KXIPConfig>(b);
  ASSERT_TRUE(got.ok()) << got.status();
  // Only ConnectionMode changes, and SERVER_TO_DEVICE encodes as 0, so the expected bytes are the
  // input with byte 0 cleared.
  got->ConnectionMode = ConnectionMode::SERVER_TO_DEVICE;
  Put(b, 0, 0, 1);
  EXPECT_EQ(util::conv::ToBytes(*got), b);
}

TEST(KXIPConfigTest, ShortBlockFailsAndLongerBlockDecodesItsFirstBytes) {
  std::vector<uint8_t> b = GoldenIP();
  std::vector<uint8_t> shorter(b.begin(), b.begin() + 100);
  // Part of a record gives "unexpected EOF"; no bytes at all gives "EOF".
  EXPECT_EQ(util::conv::FromBytes<KXIPConfig>(shorter).status().message(), "unexpected EOF");
  EXPECT_EQ(util::conv::FromBytes<KXIPConfig>(std::vector<uint8_t>{}).status().message(), "EOF");
  // The 12 extra 0xFF bytes past the 108-byte record are ignored when decoding.
  b.resize(120, 0xFF);
  absl::StatusOr<KXIPConfig> got = util::conv::FromBytes<KXIPConfig>(b);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, SampleIP());
}

TEST(KXIPConfigExtTest, EncodesTheStatedLayoutAndCutsLongText) {
  KXIPConfigExt c;
  c.DNSAddr = " 8.8.8.8 ";  // trimmed when written
  // ServerURL is a 256-byte field at offset 16, so the 300 characters are cut to 256 when written.
  c.ServerURL = std::string(300, 'u');
  std::vector<uint8_t> b(304, 0);
  PutText(b, 0, "8.8.8.8");
  PutText(b, 16, std::string(256, 'u'));  // fills the field: no terminating zero
  EXPECT_EQ(util::conv::ToBytes(c), b);

  absl::StatusOr<KXIPConfigExt> got = util::conv::FromBytes<KXIPConfigExt>(b);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->DNSAddr, "8.8.8.8");
  EXPECT_EQ(got->ServerURL, std::string(256, 'u'));
}

KXWLANConfig SampleWLAN() {
  KXWLANConfig c;
  c.Enabled = 1;
  c.OperationMode = WLANOperationMode::ADHOC;
  c.AuthType = WLANAuthType::WPA2_PSK;
  c.EncryptionType = WLANEncryptionType::TKIP;
  c.ESSID = "office-net";
  c.AuthKey = "correct horse battery";
  return c;
}

// WLAN layout: Enabled, OperationMode, AuthType and EncryptionType as one byte each at 0..3 (ADHOC
// 1, WPA2_PSK 3, TKIP 4), ESSID text at 4, AuthKey text at 36, 132 bytes in all.
TEST(KXWLANConfigTest, EncodesAndDecodesTheStatedLayout) {
  std::vector<uint8_t> b(132, 0);
  Put(b, 0, 1, 1);
  Put(b, 1, 1, 1);
  Put(b, 2, 3, 1);
  Put(b, 3, 4, 1);
  PutText(b, 4, "office-net");
  PutText(b, 36, "correct horse battery");
  EXPECT_EQ(util::conv::ToBytes(SampleWLAN()), b);
  absl::StatusOr<KXWLANConfig> got = util::conv::FromBytes<KXWLANConfig>(b);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, SampleWLAN());
}

TEST(KXWLANConfigTest, TextFormsNeverShowTheNetworkKey) {
  // Both text forms must omit the key; the verbose form prints a placeholder in its place.
  for (const std::string& text : {util::fmt::V(SampleWLAN()), util::fmt::PlusV(SampleWLAN())}) {
    EXPECT_EQ(text.find("horse"), std::string::npos) << text;
    EXPECT_NE(text.find("office-net"), std::string::npos) << text;
  }
  EXPECT_NE(util::fmt::PlusV(SampleWLAN()).find("AuthKey:[secret]"), std::string::npos);
}

}  // namespace data_ip_wlan_config_test
}  // namespace proto::command::config::data
